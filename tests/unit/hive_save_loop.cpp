// Saves the hive given as the only argument in an endless loop, alternating between two
// complete value sets (A, B). tst_HiveFileSafety kills it at random moments.

#include <unistd.h>
#include <QFile>
#include <cstdio>
#include <exception>

#include "HiveSaveLoop.h"
#include "platform/RegIniFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hive_save_loop <hive file>\n");
        return 2;
    }
    const QString hive = QFile::decodeName(argv[1]);
    if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 3;
    for (unsigned round = 0;; ++round) {
        const char set = round % 2 == 0 ? 'B' : 'A';
        try {
            tesslane::TRegIniFile reg(hive, "Software");
            for (int i = 0; i < hive_save_loop::kValues; ++i) {
                reg.WriteString(hive_save_loop::Section(), hive_save_loop::Ident(i),
                                hive_save_loop::Data(set, i));
            }
            reg.Close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hive_save_loop: %s\n", e.what());
            return 1;
        }
    }
}
