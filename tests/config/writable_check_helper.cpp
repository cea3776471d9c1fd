// Runs the directory writability test on the directories given as arguments and
// prints its result, so that a test can run it as an unprivileged user.
#include "DirectoriesWritable.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QStringList directories;
    for (int i = 1; i < argc; ++i)
        directories << QString::fromLocal8Bit(argv[i]);
    std::fputs(pv::CheckDirectoriesWritable(directories).toUtf8().constData(), stdout);
    return 0;
}
