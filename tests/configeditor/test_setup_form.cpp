// The editor window offscreen, driven through its controls: what a save writes, the row 7 and
// mode rules, the size fields, the grid check, the Database page and the Enabled check box.

#include "DatabaseFixture.h"
#include "PageVaneConfiguration.h"
#include "ScriptedPrompt.h"
#include "SetupForm.h"
#include "SetupTemplate.h"
#include "TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using pvtest::ScriptedPrompt;
using pvtest::TempDir;

std::string S(const QString& s) {
    return s.toStdString();
}

// Works on a copy of the lines. Each line whose setup number equals number gets the new value, so
// duplicates all change. If no line matches, the copy comes back unchanged.
QStringList WithValue(QStringList lines, int number, const QString& value) {
    for (QString& line : lines)
        if (pv::SetupLineNumber(line) == number) line = pv::ReplaceSetupLineValue(line, value);
    return lines;
}

// A demo-like configuration directory with every folder in place and a setup file on disc.
class SetupFormTest : public ::testing::Test {
protected:
    // The folders and the setup file must exist before the form is built from that path, because
    // tests compare the file's bytes before and after a save. Rows 1, 5 and 7 point into the temp
    // dir and row 18 becomes T1. The form is shown because Qt's isVisible is false for every child
    // of a hidden window, and later checks depend on it.
    void SetUp() override {
        for (const char* sub :
             {"Scan", "Problems", "Decoded", "Remote", "BKPImages", "fax/list", "store", "media"})
            QDir().mkpath(dir.file(QString::fromLatin1(sub)));
        QStringList lines = pv::MergeIntoSkeleton(pv::DefaultSetupLines(dir.folder()));
        lines = WithValue(lines, 1, dir.folder() + QStringLiteral("Scan/"));
        lines = WithValue(lines, 5, dir.folder() + QStringLiteral("store/****...."));
        lines = WithValue(lines, 7, dir.folder() + QStringLiteral("media/"));
        lines = WithValue(lines, 18, QStringLiteral("T1"));
        path = dir.file(QStringLiteral("pagevane.inf"));
        // Stops the test at once if the file cannot be written, since every test after this reads
        // it back.
        ASSERT_TRUE(pv::WriteSetupLines(path, lines).ok);
        form = std::make_unique<pv::TPageVaneSetupForm>(
            pv::EditorFolders{dir.folder(), dir.folder() + "bin/"}, path);
        form->SetPrompt(&prompt);
        form->LoadLines(*pv::ReadSetupLines(path));
        form->show();
    }
    // A missing child is reported with its object name through EXPECT_NE, and findChild's result
    // is returned as it is.
    template <typename T> T* Find(const char* name) {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Reads the file from disc, not the form, so it shows what a save wrote. It gives field 3 of
    // the first line with that number. It gives an empty QString if the file cannot be read or no
    // line matches.
    QString Record(int number) {
        const QStringList lines = pv::ReadSetupLines(path).value_or(QStringList{});
        for (const QString& line : lines)
            if (pv::SetupLineNumber(line) == number) return pv::SetupLineField(line, 3);
        return {};
    }
    // Types into an edit and leaves it, as a user would.
    void Type(QLineEdit* edit, const QString& text) {
        // setText alone never emits textEdited, which Qt sends only for user edits. So both that
        // signal and editingFinished are emitted by hand, to run the form's handlers.
        edit->setFocus();
        edit->setText(text);
        emit edit->textEdited(text);
        emit edit->editingFinished();
    }

    TempDir dir;
    QString path;
    ScriptedPrompt prompt;
    std::unique_ptr<pv::TPageVaneSetupForm> form;
};

// The whole file is compared, so a save that reorders lines or changes line endings fails here,
// not just a wrong value. The file keeps its CRLF endings, and the prompt message begins with the
// path and " Saved!".
TEST_F(SetupFormTest, ChangedScannerIdIsTheOnlyByteThatChanges) {
    const QByteArray before = dir.read(QStringLiteral("pagevane.inf"));
    Type(Find<QLineEdit>("ScannerId"), QStringLiteral("QA7"));
    // On failure, the last message told through the scripted prompt is printed.
    ASSERT_TRUE(form->SaveClick()) << S(prompt.LastTold());
    const QByteArray after = dir.read(QStringLiteral("pagevane.inf"));
    QByteArray expected = before;
    expected.replace("|Scanner ID|T1|", "|Scanner ID|QA7|");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(after.contains("\r\n"));
    EXPECT_TRUE(prompt.LastTold().startsWith(path + QStringLiteral(" Saved!"))) << S(prompt.LastTold());
}

// Mode index 1 hides Directory7. A save must still write record 7 unchanged, while record 16
// becomes REMOTE.
TEST_F(SetupFormTest, RemoteScannerHidesRow7AndKeepsItsValue) {
    const QString record7 = Record(7);
    Find<QComboBox>("Mode")->setCurrentIndex(1); // "Remote Scanner"
    EXPECT_FALSE(Find<QLineEdit>("Directory7")->isVisible());
    ASSERT_TRUE(form->SaveClick()) << S(prompt.LastTold());
    EXPECT_EQ(S(Record(7)), S(record7));
    EXPECT_EQ(S(Record(16)), "REMOTE");
}

// Unchecking Row7Check disables the Sign box and puts "Drive Disabled" both in the edit and in
// record 7 on save. Record 21 then starts with '0'.
TEST_F(SetupFormTest, UncheckedRow7WritesDriveDisabledAndDisablesSigning) {
    Find<QCheckBox>("Row7Check")->setChecked(false);
    EXPECT_FALSE(Find<QCheckBox>("Sign")->isEnabled());
    EXPECT_EQ(S(Find<QLineEdit>("Directory7")->text()), "Drive Disabled");
    ASSERT_TRUE(form->SaveClick()) << S(prompt.LastTold());
    EXPECT_EQ(S(Record(7)), "Drive Disabled");
    EXPECT_TRUE(Record(21).startsWith(QLatin1Char('0')));
}

// Typing 120 and leaving the field makes it show 100. The check runs on the signals Type emits.
TEST_F(SetupFormTest, ViewableSizeAbove100BecomesTheBackupSize) {
    Type(Find<QLineEdit>("ViewableSize"), QStringLiteral("120"));
    EXPECT_EQ(S(Find<QLineEdit>("ViewableSize")->text()), "100");
}

// Row 0, column 2 of the grid is the Size of document "A5". Emptying it makes SaveClick return
// false, and the message quotes the empty value.
TEST_F(SetupFormTest, EmptySizeInTheGridIsRefused) {
    QTableWidget* grid = Find<QTableWidget>("DocumentsGrid");
    grid->item(0, 2)->setText(QString());
    EXPECT_FALSE(form->SaveClick());
    EXPECT_EQ(S(prompt.LastTold()), "The Size value \"\" in Document \"A5\" is not a valid number value.");
}

// Each close asks the prompt, whose caption here is "Abandon changes?". Cancel keeps the form
// open, so close() returns false, and Ok lets it close.
TEST_F(SetupFormTest, ClosingWithChangesAsksFirst) {
    Type(Find<QLineEdit>("ScannerId"), QStringLiteral("ZZ"));
    prompt.answers = {pv::PromptAnswer::Cancel};
    EXPECT_FALSE(form->close());
    EXPECT_EQ(S(prompt.asked.back().caption), "Abandon changes?");
    prompt.answers = {pv::PromptAnswer::Ok};
    EXPECT_TRUE(form->close());
}

// listGroups counts its calls and returns one group, corp.local\Lab. The first click fills and
// enables Domain with "CORP". The off and on clicks after it must not list groups again, so calls
// stays 1.
TEST_F(SetupFormTest, EnabledTakesTheDomainFromTheGroupsOnce) {
    int calls = 0;
    pv::GroupSource source;
    source.listGroups = [&calls] {
        ++calls;
        pv::TLookup<std::vector<pv::TGroup>> r;
        r.value = std::vector<pv::TGroup>{{"corp.local\\Lab", 1}};
        return r;
    };
    source.ownGroups = [] {
        return pv::TLookup<std::vector<std::string>>{std::vector<std::string>{}, 0, {}};
    };
    form->SetGroupSource(source);
    QCheckBox* enabled = Find<QCheckBox>("SecurityEnabled");
    enabled->click();
    EXPECT_EQ(S(Find<QComboBox>("Domain")->currentText()), "CORP");
    EXPECT_TRUE(Find<QComboBox>("Domain")->isEnabled());
    enabled->click();
    enabled->click();
    EXPECT_EQ(calls, 1);
}

// certs/Lab exists but holds nothing, so the stored certificate cannot be found there. The three
// fields get a background style but still show the stored values, leading space included. Loading
// "0~~~~" clears the style again.
TEST_F(SetupFormTest, SigningCertificateMissingFromItsStoreShowsRed) {
    QDir().mkpath(dir.file(QStringLiteral("certs/Lab")));
    QStringList lines = *pv::ReadSetupLines(path);
    lines = WithValue(lines, 21, QStringLiteral("1~Lab~ Nobody~0A0B~nobody@lab.example.org"));
    form->LoadLines(lines);
    for (const char* name : {"CertificateCommonName", "CertificateSerialNumber", "CertificateEmail"})
        EXPECT_TRUE(Find<QLineEdit>(name)->styleSheet().contains(QLatin1String("background"))) << name;
    EXPECT_EQ(S(Find<QLineEdit>("CertificateCommonName")->text()), " Nobody")
        << "the stored values are shown";
    form->LoadLines(WithValue(lines, 21, QStringLiteral("0~~~~")));
    EXPECT_TRUE(Find<QLineEdit>("CertificateCommonName")->styleSheet().isEmpty());
}

// DigitsMinimum 7 and a non-numeric DigitsMaximum are exported. The read-back profile has 7 to 9,
// and the option flags checked below are set. The directory fields of the written configuration
// stay empty.
TEST_F(SetupFormTest, ExportConfigWritesTheBarcodeProfile) {
    Type(Find<QLineEdit>("DigitsMinimum"), QStringLiteral("7"));
    Type(Find<QLineEdit>("DigitsMaximum"), QStringLiteral("x"));
    const QString stp = dir.file(QStringLiteral("lab.stp"));
    ASSERT_TRUE(form->ExportConfigTo(stp)) << S(prompt.LastTold());
    pv::TPageVaneConfiguration read;
    ASSERT_TRUE(read.LoadFromFile(stp).ok);
    ASSERT_EQ(read.BarcodeProfiles.Count(), 1);
    const pv::TPageVaneBarcodeProfile& profile = read.BarcodeProfiles.Items(0);
    EXPECT_EQ(read.Scanning.MinimumPageHeight, 50);
    EXPECT_EQ(profile.DigitsRange.From, 7);
    EXPECT_EQ(profile.DigitsRange.To, 9) << "not a number: 9";
    EXPECT_TRUE(profile.Options.Codabar && profile.Options.CodabarStartA && profile.Options.Code39);
    EXPECT_FALSE(profile.Options.Code128);
    EXPECT_EQ(profile.SearchOption, 3);
    EXPECT_TRUE(profile.OtherOptions.AutomaticallyInvert && profile.OtherOptions.PunctuationNotValid);
    EXPECT_TRUE(read.Directories.ScanDirectory.isEmpty()) << "all other fields stay empty";
}

// A real SQLite database with its schema is named by a pagevane.udl written into the configuration
// folder. The check must then find all 12 listed items present.
TEST_F(SetupFormTest, DatabasePageShowsTwelveOfTwelve) {
    pvtest::TestDatabase db(pvtest::Backend::SQLite);
    ASSERT_EQ(S(db.CreateSchema()), "");
    // The data link of this configuration directory names the database made above.
    pv::DataLinkDescription link = db.Link();
    QFile udl(dir.file(QStringLiteral("pagevane.udl")));
    ASSERT_TRUE(udl.open(QIODevice::WriteOnly));
    udl.write(pv::DataLinkText(link));
    udl.close();
    QEventLoop wait;
    // The connection is made before ConnectionClick so the signal cannot be missed. The 60-second
    // timer ends the wait if the job never reports.
    QObject::connect(form.get(), &pv::TPageVaneSetupForm::DatabaseJobDone, &wait, &QEventLoop::quit);
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    form->ConnectionClick();
    wait.exec();
    EXPECT_TRUE(form->LastCheck().Complete()) << S(form->LastCheck().Report());
    EXPECT_EQ(form->LastCheck().listedPresent, 12);
}

// No data link exists. The click writes pagevane.udl but creates no pagevane.db, reports not
// connected and opens ConnectionDialog.
TEST_F(SetupFormTest, NoDataLinkWritesOneForSqliteAndCreatesNoDatabase) {
    QEventLoop wait;
    QObject::connect(form.get(), &pv::TPageVaneSetupForm::DatabaseJobDone, &wait, &QEventLoop::quit);
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    form->ConnectionClick();
    // If the job already finished inside ConnectionClick, its signal has been emitted. exec would
    // then sit out the full timeout, so it is skipped.
    if (form->DatabaseBusy()) wait.exec();
    EXPECT_FALSE(form->LastCheck().connected);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("pagevane.udl"))));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("pagevane.db"))));
    // Runs pending events so that a dialog opened through the event queue exists before findChild
    // looks for it.
    QApplication::processEvents();
    EXPECT_NE(form->findChild<QDialog*>(QStringLiteral("ConnectionDialog")), nullptr)
        << "the connection dialog opens for the new data link";
}

} // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed, since that is when Qt loads its
    // platform plugin. This lets widgets be shown with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
