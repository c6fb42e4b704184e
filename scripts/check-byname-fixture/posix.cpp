// POSIX calls that take a name, with and without "::", and open( with its flags on a later line.
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

void byName(const char* path, const char* other, int dirFd)
{
    unlink(path); // by name
    ::unlink(path); // by name
    mkdir(path, 0700); // by name
    rmdir(path); // by name
    chmod(path, 0600); // by name
    truncate(path, 0); // by name
    symlink(other, path); // by name
    link(other, path); // by name
    creat(path, 0600); // by name
    opendir(path); // by name
    int fd = open(path, O_RDONLY); // by name
    int fd2 = open(path, // by name
                   O_WRONLY | O_CREAT, 0600);
    int fd3 = ::open(path, flags()); // by name
    int fd4 = openat(AT_FDCWD, path, O_RDONLY); // by name
    rename(other, path); // by name
    std::rename(other, path); // by name
    remove(QFile::encodeName(name).constData()); // by name
    std::remove(path); // by name
    FILE* f = fopen(path, "r"); // by name
    std::ifstream in(path); // by name
    int at = openat(dirFd, name, O_RDONLY | O_NOFOLLOW); // passes
    struct stat st;
    ::stat(path, &st); // passes
    ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW); // passes
    ::unlinkat(dirFd, name, 0); // passes
    ::mkdirat(dirFd, name, 0700); // passes
    items.erase(std::remove(items.begin(), items.end(), value), items.end()); // passes
}
