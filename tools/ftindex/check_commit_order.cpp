// vesk-ftindex build puts the index files in place as the search palette does: the ".dat" dump
// after the dictionary and document list it describes, so that a build killed or failing part
// way never leaves a dump ahead of its index. Watches the idx folder of a fresh sample library
// while the tool builds each index twice (afresh, then over the first build).
// Arguments: <vesk-sample> <vesk-ftindex> <scratch folder>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The names moved into the folder since the last call, in order.
std::vector<std::string> movedIn(int fd)
{
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return names;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_MOVED_TO) && e->len > 0)
                names.emplace_back(e->name);
            if (e->mask & IN_Q_OVERFLOW) {
                fprintf(stderr, "commit order: inotify queue overflowed\n");
                exit(1);
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

long place(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == name)
            return long(k);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: check_commit_order SAMPLE FTINDEX WORK\n");
        return 2;
    }
    const std::string sample = argv[1], ftindex = argv[2], work = argv[3];
    const std::string app = work + "/app", idx = app + "/idx";
    if (system(("rm -rf " + quoted(work)).c_str()) != 0
        || system((quoted(sample) + " " + quoted(app) + " --taxa 3 --sources 2 >/dev/null").c_str()) != 0) {
        fprintf(stderr, "commit order: cannot make the sample library\n");
        return 1;
    }
    mkdir(idx.c_str(), 0755);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, idx.c_str(), IN_MOVED_TO) < 0) {
        fprintf(stderr, "commit order: cannot watch %s\n", idx.c_str());
        return 1;
    }
    int failures = 0;
    for (const std::string id : {"text", "meta", "text", "meta"}) {
        movedIn(fd);
        if (system((quoted(ftindex) + " build " + quoted(app) + " " + id + " >/dev/null").c_str()) != 0) {
            fprintf(stderr, "commit order: building %s failed\n", id.c_str());
            return 1;
        }
        const std::vector<std::string> names = movedIn(fd);
        std::string order;
        for (const std::string& n : names)
            order += " " + n;
        const long dump = place(names, id + ".dat");
        for (const char* ext : {".dict", ".docs"}) {
            const long file = place(names, id + ext);
            if (file < 0 || dump < 0 || dump < file) {
                fprintf(stderr, "commit order: %s%s not in place before %s.dat:%s\n", id.c_str(), ext, id.c_str(),
                        order.c_str());
                ++failures;
            }
        }
    }
    close(fd);
    return failures ? 1 : 0;
}
