// libFuzzer target: the references and macros other programs send the viewer. The input is
// taken both as a poked reference (CleanReference, then the image window's listing) and as
// an Execute text (ParseMacros; SEARCH, SHOW and VIEWORDER as ViewerCommands runs them), over
// a small store that holds a symbolic link to a folder outside it. Invariants: a reference
// that passes the safe-name check names no path outside the store (its pattern path has no
// ".." and stays under the store folder), and nothing listed lies outside the store once
// links are followed.

#include "FileManip.h"
#include "FuzzSupport.h"
#include "ImageName.h"
#include "ImageWindowModel.h"
#include "PathContainment.h"
#include "RequestImageList.h"
#include "SafeName.h"
#include "ViewerRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QStringList kPatterns = {QStringLiteral("****...."), QStringLiteral("*"), QStringLiteral(""),
                               QStringLiteral(".*.*")};

void Touch(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

// store/ with request folders, an alias, and "9" leading to outside/.
const QString& Store() {
    static const QString root = [] {
        const QString base = pvfuzz::ScratchFolder();
        const QString store = base + QStringLiteral("store/");
        QDir().mkpath(store + QStringLiteral("1234"));
        QDir().mkpath(store + QStringLiteral("1"));
        QDir().mkpath(base + QStringLiteral("outside"));
        Touch(store + QStringLiteral("1234/1234567~AST10123456789.tif"));
        Touch(store + QStringLiteral("1/1234567~BST10123456789.pdf"));
        Touch(store + QStringLiteral("1234/1234567~CST10123456789.asa"), "1234567~AST10123456789.tif\r\n");
        Touch(store + QStringLiteral("1234/1234567~DST10123456789.asa"),
              "../outside/9876543~AST10123456789.tif\r\n");
        Touch(base + QStringLiteral("outside/9876543~AST10123456789.tif"));
        QFile::link(base + QStringLiteral("outside"), store + QStringLiteral("9"));
        return store;
    }();
    return root;
}

void CheckReference(const QString& reference) {
    if (!pv::IsSafeFileName(reference, pv::kReferenceReserved)) return;
    const std::optional<pv::ReqId> request = pv::ReqId::Make(reference);
    if (!request) return;
    for (const QString& pattern : kPatterns) {
        const std::optional<QString> relative = pv::PatternPath(*request, pattern);
        if (!relative) continue;
        // The name alone, before any link is followed: the links in the store are the
        // listing's business (checked below).
        const QString path = QDir::cleanPath(Store() + *relative);
        PV_FUZZ_CHECK(
            path.startsWith(Store()) && !relative->split(QLatin1Char('/')).contains(QStringLiteral("..")),
            QStringLiteral("reference \"%1\" with pattern \"%2\" names %3").arg(reference, pattern, path));
    }
}

void CheckListed(const pv::ImageWindowModel& model, const QString& text) {
    for (const pv::TImageListRecord& entry : model.Entries())
        PV_FUZZ_CHECK(pv::IsPathInsideRoot(Store(), entry.Folder + entry.FileName),
                      QStringLiteral("\"%1\" listed %2%3").arg(text, entry.Folder, entry.FileName));
}

void Show(pv::ImageWindowModel& model, const QString& searchField) {
    const QString reference = searchField.trimmed();
    if (reference.isEmpty()) return;
    for (const QString& part : pv::SplitReferences(reference))
        CheckReference(part);
    (void)model.ShowReference(reference);
    CheckListed(model, reference);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    const QString text = QString::fromUtf8(pvfuzz::Bytes(data, size));
    pv::RequestImageList list;
    for (const QString& pattern : kPatterns)
        list.Paths().AddSearchPath(Store() + pattern);
    pv::ImageWindowModel model(list);

    // Poked or linked in.
    Show(model, pv::CleanReference(text));

    // As macros.
    for (const pv::ViewerMacro& macro : pv::ParseMacros(text)) {
        if (macro.command == QLatin1String("SEARCH")) {
            Show(model, macro.argument);
        } else if (macro.command == QLatin1String("SHOW")) {
            const int index = model.FindImage(macro.argument);
            if (index >= 0) model.Select(index);
        } else if (macro.command == QLatin1String("VIEWORDER")) {
            model.ApplyViewOrder(pv::ViewOrderFromText(macro.argument));
            model.FillList(false);
            CheckListed(model, macro.argument);
        }
    }
    return 0;
}
