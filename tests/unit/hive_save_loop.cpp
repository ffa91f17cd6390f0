// Saves the hive given as the first argument in an endless loop, save after numbered save from
// the number given as the second. It reports each save once it has finished, and ends with the
// error when one fails. tst_HiveFileSafety kills it at random moments.

#include <unistd.h>
#include <QFile>
#include <cstdio>
#include <exception>

#include "HiveSaveLoop.h"
#include "platform/RegIniFile.h"

int main(int argc, char** argv) {
    bool numbered = false;
    const int first = argc == 3 ? QByteArray(argv[2]).toInt(&numbered) : 0;
    if (!numbered) {
        std::fprintf(stderr, "usage: hive_save_loop <hive file> <first save's number>\n");
        return 2;
    }
    const QString hive = QFile::decodeName(argv[1]);
    for (int save = first;; ++save) {
        try {
            tesslane::TRegIniFile reg(hive, "Software");
            for (int i = 0; i < hive_save_loop::kValues; ++i) {
                reg.WriteString(hive_save_loop::Section(), hive_save_loop::Ident(i),
                                hive_save_loop::Data(save, i));
            }
            reg.Close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hive_save_loop: save %d failed: %s\n", save, e.what());
            return 1;
        }
        // One write of a few bytes: a kill never leaves half a report in the pipe.
        const QByteArray report = hive_save_loop::Finished(save);
        if (::write(STDOUT_FILENO, report.constData(), static_cast<size_t>(report.size())) !=
            report.size())
            return 3;
    }
}
