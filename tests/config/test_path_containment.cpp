#include "PathContainment.h"

#include "../support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

std::string S(const QString& s) {
    return s.toStdString();
}

// A scratch folder with a store, a neighbour whose name begins like it, a folder outside
// and symbolic links between them:
//   store/a.tif, store/sub/, store/in -> store/sub, store/out -> outside,
//   store/nowhere -> outside/new.tif (missing), store2/b.tif, outside/secret,
//   storelink -> store
class PathContainment : public ::testing::Test {
protected:
    void SetUp() override {
        base.write("store/a.tif", "a");
        base.write("store/sub/c.tif", "c");
        base.write("store2/b.tif", "b");
        base.write("outside/secret", "s");
        Link("store/sub", "store/in");
        Link("outside", "store/out");
        Link("outside/new.tif", "store/nowhere");
        Link("store", "storelink");
    }
    void Link(const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(QFile::encodeName(base.file(target)).constData(),
                            QFile::encodeName(base.file(name)).constData()),
                  0)
            << S(name);
    }
    QString At(const char* relative) const {
        return base.path() + QLatin1Char('/') + QString::fromUtf8(relative);
    }

    pvtest::TempDir base;
};

TEST_F(PathContainment, ResolvedPathMustLieUnderTheRootByWholeComponents) {
    struct Case {
        const char* root;
        const char* path;
        const char* refusal; // nullptr: inside; else a word of the reason
    };
    const Case cases[] = {
        {"store", "store/a.tif", nullptr},
        {"store/", "store/a.tif", nullptr}, // root with a trailing "/"
        {"store", "store", nullptr},        // the root itself
        {"store/", "store/", nullptr},
        {"store", "store/new.tif", nullptr},           // a file about to be written
        {"store", "store/new/folders/x.tif", nullptr}, // in folders about to be made
        {"store", "store/./sub/../a.tif", nullptr},
        {"store", "store/in/c.tif", nullptr}, // a link that stays inside
        {"store", "store/in/new.tif", nullptr},
        {"store", "store/out/../store/a.tif", nullptr}, // the link's parent, then back in
        {"store", "store/../store2/b.tif", "outside the store folder"},
        {"store", "store2/b.tif", "outside the store folder"}, // "/store2" is not in "/store"
        {"store", "store2", "outside the store folder"},
        {"store", "store/../outside/secret", "outside the store folder"},
        {"store", "store/out/secret", "outside the store folder"}, // a link out of the store
        {"store", "store/out/new.tif", "outside the store folder"},
        {"store", "store/in/../../outside/secret", "outside the store folder"},
        {"store", "store/nowhere", "symbolic link to nowhere"}, // would create outside
        {"store", "store/missing/../../outside/x", "does not exist"},
        {"store", "store/a.tif/x", "Not a directory"},
        // A root that is itself a link: both spellings of the store are inside.
        {"storelink", "storelink/a.tif", nullptr},
        {"storelink/", "store/new.tif", nullptr},
        {"storelink", "storelink/../outside/secret", "outside the store folder"},
        {"storelink", "storelink/out/secret", "outside the store folder"},
        {"missing", "missing/a.tif", "store folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " | " + c.path);
        QString reason;
        const auto resolved = pv::ResolveInsideRoot(At(c.root), At(c.path), &reason);
        if (!c.refusal) {
            ASSERT_TRUE(resolved.has_value()) << S(reason);
            EXPECT_TRUE(pv::IsPathInsideRoot(At(c.root), At(c.path)));
            EXPECT_TRUE(pv::PathOutsideRootReason(At(c.root), At(c.path)).isEmpty());
            EXPECT_TRUE(*resolved == QDir(base.file("store")).canonicalPath() ||
                        resolved->startsWith(QDir(base.file("store")).canonicalPath() + "/"))
                << S(*resolved);
        } else {
            EXPECT_FALSE(resolved.has_value()) << S(*resolved);
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.refusal))) << S(reason);
            EXPECT_FALSE(pv::IsPathInsideRoot(At(c.root), At(c.path)));
            EXPECT_EQ(pv::PathOutsideRootReason(At(c.root), At(c.path)), reason);
        }
    }
}

TEST_F(PathContainment, MissingPartsResolveThroughTheDeepestExistingFolder) {
    const QString store = QDir(base.file("store")).canonicalPath();
    EXPECT_EQ(pv::ResolveInsideRoot(At("store"), At("store/in/new/x.tif")),
              std::optional<QString>(store + "/sub/new/x.tif"));
    EXPECT_EQ(pv::ResolveInsideRoot(At("storelink"), At("storelink/./new.tif")),
              std::optional<QString>(store + "/new.tif"));
}

TEST_F(PathContainment, RelativePathsCountFromTheCurrentFolder) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base.file("store")));
    const bool inside = pv::IsPathInsideRoot(At("store"), "sub/new.tif");
    const bool outside = pv::IsPathInsideRoot(At("store"), "../outside/secret");
    QDir::setCurrent(before);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

} // namespace
