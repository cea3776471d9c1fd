// barprobe: the barcode test program. This build carries its command-line mode.
#include <QCoreApplication>

#include <iostream>

#include "BarprobeCli.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!arguments.contains("--cli")) {
        std::cerr << "barprobe: this build has no window yet; run it as barprobe --cli [options] FILE...\n";
        return 2;
    }
    return pv::RunBarprobeCli(arguments, std::cout, std::cerr);
}
