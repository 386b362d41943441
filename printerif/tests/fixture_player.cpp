// A stand-in for the journal player in the hand-off tests: it writes its
// arguments and its window request to the file OV910_TEST_PLAYER_LOG
// names, keeps a copy of the journal beside it, and deletes the journal
// when told to, as the player does.  With OV910_TEST_PLAYER_EXIT it fails
// as a player that could not play the journal does: it leaves the journal
// and ends with that exit code.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/base.h"
#include "plat/store.h"

int main(int argc, char **argv) {
    const char *log = std::getenv("OV910_TEST_PLAYER_LOG");
    if (!log) return 3;
    std::string text;
    const char *show = std::getenv("OV910_SHOW_WINDOW");
    text += std::string("show=") + (show ? show : "-") + "\n";
    std::string journal;
    bool remove = false;
    for (int i = 0; i < argc; ++i) {
        text += std::string(argv[i]) + "\n";
        std::string a = argv[i];
        if (a.rfind("-j", 0) == 0) journal = a.substr(2);
        if (a == "-d") remove = true;
    }
    std::string bytes;
    if (!journal.empty()) plat::store::ReadWholeFile(plat::store::HostPathUtf8(journal), bytes, 1 << 28);
    plat::store::WriteFileAtomic(std::string(log) + ".journal", bytes.data(), bytes.size());
    const char *fail = std::getenv("OV910_TEST_PLAYER_EXIT");
    const int code = fail ? std::atoi(fail) : 0;
    if (remove && !journal.empty() && code == 0) DeleteFileA(journal.c_str());
    // The log last: once it is there, the player's work is done.
    plat::store::WriteFileAtomic(log, text.data(), text.size());
    return code;
}
