#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/store.h"
#include "plat/testing.h"

namespace {

namespace fs = std::filesystem;

class Owners : public ::testing::Test {
protected:
    plat::testing::ScopedStateRoot root;

    std::string owners() const { return root.path() + "/.owners"; }

    // Contents of the lists in the owners folder, by name.
    std::vector<std::pair<std::string, std::string>> lists() const {
        std::vector<std::pair<std::string, std::string>> out;
        if (!fs::exists(owners())) return out;
        for (const auto &e : fs::directory_iterator(owners()))
            if (e.path().extension() == ".files") out.emplace_back(e.path().filename(), slurp(e.path()));
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string slurp(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

void make_file(const std::string &path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "kept";
}

// A list left without its lock names files to remove.  Only files the
// store lists itself (directly in the spool or temporary folder) go: a
// damaged or planted line naming anything else in the root leaves it be,
// as does a line reached through a folder swapped for a link.
TEST_F(Owners, AnEndedProcessLeavesOnlyItsJobFilesToBeRemoved) {
    const std::string &r = root.path();
    const std::string temp = plat::store::TempFolder(), spool = plat::store::SpoolFolder();
    ASSERT_FALSE(temp.empty());
    ASSERT_FALSE(spool.empty());
    const std::string journal = temp + "/T9K1.TMP", spooled = spool + "/00001.SPL.part";
    make_file(journal);
    make_file(spooled);

    struct Case {
        std::string listed;  // below the root
        bool removed;
    } cases[] = {
        {"drives/c/WINDOWS/TEMP/T9K1.TMP", true},
        {"drives/c/WINDOWS/system32/spool/PRINTERS/00001.SPL.part", true},
        {"registry/HKLM/key.dat", false},
        {"drives/c/Users/alice/letter.doc", false},
        {"drives/c/WINDOWS/TEMP/sub/T9K2.TMP", false},
        {"drives/c/WINDOWS/system32/spool/PRINTERS/../../config.ini", false},
        {"drives/c/WINDOWS/TEMP/swapped/T9K3.TMP", false},
    };
    for (const Case &c : cases)
        if (!c.removed) make_file(r + "/" + c.listed);
    // A folder of the temporary folder swapped for a link to one elsewhere
    // in the root.
    make_file(r + "/drives/c/Users/alice/T9K3.TMP");
    fs::remove_all(temp + "/swapped");
    fs::create_directory_symlink(r + "/drives/c/Users/alice", temp + "/swapped");

    std::string list;
    for (const Case &c : cases) list += c.listed + "\n";
    fs::create_directories(owners());
    std::ofstream(owners() + "/4242-1-0.files") << list;

    plat::store::RemoveOrphanFiles();
    for (const Case &c : cases) {
        // A line through the link names the file it leads to.
        const std::string at = c.listed.find("swapped") != std::string::npos ? r + "/drives/c/Users/alice/T9K3.TMP"
                                                                             : r + "/" + c.listed;
        EXPECT_EQ(fs::exists(at), !c.removed) << c.listed;
    }
    EXPECT_TRUE(lists().empty());
}

// A file elsewhere cannot be listed.
TEST_F(Owners, OnlyFilesInTheJobFoldersAreListed) {
    const std::string &r = root.path();
    EXPECT_TRUE(plat::store::OwnFile(plat::store::TempFolder() + "/T9K1.TMP"));
    EXPECT_TRUE(plat::store::OwnFile(plat::store::SpoolFolder() + "/00001.SPL.part"));
    for (const std::string &elsewhere : {r + "/registry/HKLM/key.dat", r + "/drives/c/Users/alice/letter.doc",
                                         plat::store::TempFolder() + "/sub/T9K2.TMP", std::string("/tmp/x")})
        EXPECT_FALSE(plat::store::OwnFile(elsewhere)) << elsewhere;
    plat::store::DisownFile(plat::store::TempFolder() + "/T9K1.TMP");
    plat::store::DisownFile(plat::store::SpoolFolder() + "/00001.SPL.part");
    EXPECT_TRUE(lists().empty());
}

// A child made by fork keeps a list of its own: what it lists or drops
// leaves its parent's list as it was, and once the child has ended its
// files go while the living parent's stay.
TEST_F(Owners, AForkedChildLeavesItsParentsListAlone) {
    const std::string parents = plat::store::TempFolder() + "/T9K1.TMP",
                      childs = plat::store::TempFolder() + "/T9K2.TMP";
    make_file(parents);
    make_file(childs);
    ASSERT_TRUE(plat::store::OwnFile(parents));
    const auto before = lists();
    ASSERT_EQ(before.size(), 1u);

    pid_t child = fork();
    if (child == 0) {
        bool ok = plat::store::OwnFile(childs);
        plat::store::DisownFile(parents);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto after = lists();
    ASSERT_EQ(after.size(), 2u);
    std::erase(after, before[0]);
    ASSERT_EQ(after.size(), 1u);  // the parent's list unchanged beside the child's
    EXPECT_EQ(after[0].second, "drives/c/WINDOWS/TEMP/T9K2.TMP\n");

    plat::store::RemoveOrphanFiles();
    EXPECT_TRUE(fs::exists(parents));
    EXPECT_FALSE(fs::exists(childs));
    EXPECT_EQ(lists(), before);
    plat::store::DisownFile(parents);
    EXPECT_TRUE(lists().empty());
}

}  // namespace
