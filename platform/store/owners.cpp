// Files a process makes for a job and removes itself, listed as its own
// while they exist.  Each process that lists files holds a lock file in
// <root>/.owners (an flock it keeps while it lives) beside the list of its
// files; the lock, not the process id in its name, says whether it lives,
// since process ids are reused.  A lock file takes its name only once it is
// locked (made under a temporary name and renamed), and the list is there
// only while the lock file is, so a list without a lock that can still be
// held is a live process's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "internal.h"

namespace {

using namespace plat::store;
using namespace plat::store::detail;

// A temporary lock file left by a process that ended while making it is
// removed once it is this old.
constexpr int64_t kStaleNewNs = 60'000'000'000;

struct Owner {
    std::string tag;  // <pid>-<serial>: the names of its lock and list
    int fd = -1;      // the lock file, locked
    std::set<std::string> files;  // below the root
};

std::mutex g_mutex;
pid_t g_pid = 0;
// By state root (a process may use several one after the other); kept
// for the whole run, so that no exit handler finds it gone.
std::map<std::string, Owner> &owners() {
    static auto *map = new std::map<std::string, Owner>;
    return *map;
}

std::string owners_folder(const std::string &root) { return root + "/.owners"; }

// The part of `path` below `root`, empty when it lies elsewhere or has a
// name the list cannot hold.
std::string below_root(const std::string &root, const std::string &path) {
    if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/')
        return {};
    std::string rel = path.substr(root.size() + 1);
    if (rel.find('\n') != std::string::npos) return {};
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t end = rel.find('/', pos);
        if (end == std::string::npos) end = rel.size();
        const std::string_view part(rel.data() + pos, end - pos);
        if (part.empty() || part == "." || part == "..") return {};
        pos = end + 1;
    }
    return rel;
}

bool write_list(const std::string &root, const Owner &o) {
    std::string text;
    for (const std::string &f : o.files) text += f + '\n';
    return WriteFileAtomic(owners_folder(root) + "/" + o.tag + ".files", text.data(), text.size(),
                           FileMode::OwnerOnly);
}

bool start_owner(const std::string &root, Owner &o) {
    static std::atomic<unsigned> serial{0};
    const std::string folder = owners_folder(root);
    if (!make_folders(folder, 0700) || !real_folders(root, folder)) return false;
    o.tag = std::to_string(getpid()) + "-" + std::to_string(clock_ns() & 0xffffff) + "-" +
            std::to_string(serial.fetch_add(1));
    const std::string made = folder + "/.new-" + o.tag;
    o.fd = open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (o.fd < 0) return false;
    if (flock(o.fd, LOCK_EX | LOCK_NB) != 0 || rename(made.c_str(), (folder + "/" + o.tag + ".lock").c_str()) != 0) {
        unlink(made.c_str());
        close(o.fd);
        o.fd = -1;
        return false;
    }
    return true;
}

// With g_mutex held: a child made by fork may carry on its parent's jobs
// (it holds their files open, and may end them after its parent has
// ended), so it lists its parent's files as its own too, under a lock of
// its own (the lock it shares with its parent stays its parent's): they
// stay while either process lives.  Its own lock and list stand before it
// lets go of the shared lock, so that no moment leaves the files to
// another process's tidying should the parent have ended.
void take_over_parents_files() {
    if (g_pid == getpid()) return;
    g_pid = getpid();
    std::map<std::string, Owner> own;
    for (auto &[root, inherited] : owners()) {
        Owner o;
        if (!inherited.files.empty() && start_owner(root, o)) {
            o.files = std::move(inherited.files);
            write_list(root, o);
            own.emplace(root, std::move(o));
        }
        close(inherited.fd);
    }
    owners() = std::move(own);
}

void end_owner(const std::string &root, Owner &o) {
    const std::string folder = owners_folder(root);
    unlink((folder + "/" + o.tag + ".files").c_str());
    unlink((folder + "/" + o.tag + ".lock").c_str());
    close(o.fd);
}

std::vector<std::string> read_list(const std::string &file) {
    std::string text;
    std::vector<std::string> out;
    if (!ReadWholeFile(file, text, kMaxStoredFile)) return out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // a line cut short names nothing
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// true when `path` names a file directly in the spool or the temporary
// folder, both real folders: the only files a process lists, so that a
// damaged or planted line in a list names nothing else to remove (a key of
// the registry, a user's document).
bool in_job_folder(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string folder = path.substr(0, slash);
    return folder == SpoolFolder() || folder == TempFolder();
}

// Removes a listed file: a regular file directly in a folder of job files,
// never through a link.
void remove_listed(const std::string &root, const std::string &rel) {
    const std::string path = root + "/" + rel;
    if (below_root(root, path) != rel || !in_job_folder(path)) return;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

}  // namespace

namespace plat::store {

bool OwnFile(const std::string &host_path) {
    const std::string root = StateRoot();
    const std::string rel = below_root(root, host_path);
    if (rel.empty() || !in_job_folder(host_path)) return false;
    std::lock_guard<std::mutex> guard(g_mutex);
    take_over_parents_files();
    auto [it, made] = owners().try_emplace(root);
    Owner &o = it->second;
    if (made && !start_owner(root, o)) {
        owners().erase(it);
        return false;
    }
    o.files.insert(rel);
    return write_list(root, o);
}

void DisownFile(const std::string &host_path) {
    std::lock_guard<std::mutex> guard(g_mutex);
    take_over_parents_files();
    for (auto it = owners().begin(); it != owners().end(); ++it) {
        const std::string rel = below_root(it->first, host_path);
        if (rel.empty() || !it->second.files.erase(rel)) continue;
        if (it->second.files.empty()) {
            end_owner(it->first, it->second);
            owners().erase(it);
        } else {
            write_list(it->first, it->second);
        }
        return;
    }
}

void RemoveOrphanFiles() {
    const std::string root = StateRoot();
    if (root.empty()) return;
    const std::string folder = owners_folder(root);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !real_folders(root, folder)) return;
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);

    struct Ended {
        std::string tag;
        int fd;  // its lock, held here; -1 for a list left without one
    };
    std::vector<Ended> ended;
    std::set<std::string> live;
    const int64_t now = clock_ns();
    for (const std::string &name : names) {
        const std::string path = folder + "/" + name;
        if (name.starts_with(".new-")) {
            // Left by a process that ended before its lock file had its name.
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) continue;
            if (fstat(fd, &st) == 0 && now - stamp_of(st).ctime_ns > kStaleNewNs && flock(fd, LOCK_EX | LOCK_NB) == 0)
                unlink(path.c_str());
            close(fd);
            continue;
        }
        if (name[0] == '.') continue;
        if (name.ends_with(".files")) {
            const std::string tag = name.substr(0, name.size() - 6);
            if (lstat((folder + "/" + tag + ".lock").c_str(), &st) != 0 && errno == ENOENT)
                ended.push_back({tag, -1});
            continue;
        }
        if (!name.ends_with(".lock")) continue;
        const std::string tag = name.substr(0, name.size() - 5);
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ended.push_back({tag, fd});
            continue;
        }
        close(fd);
        for (std::string &f : read_list(folder + "/" + tag + ".files")) live.insert(std::move(f));
    }
    for (const Ended &e : ended) {
        for (const std::string &rel : read_list(folder + "/" + e.tag + ".files"))
            if (!live.count(rel)) remove_listed(root, rel);
        unlink((folder + "/" + e.tag + ".files").c_str());
        if (e.fd >= 0) {
            unlink((folder + "/" + e.tag + ".lock").c_str());
            close(e.fd);
        }
    }
}

}  // namespace plat::store
