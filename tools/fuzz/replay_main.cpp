// Replays fuzz inputs (files, or every file below the given folders) through the target once each.
// Temporary files of the target go to a folder of the replay's own, removed at the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replayFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-replay-XXXXXX";
    const char* own = mkdtemp(pattern.data());
    if (own)
        setenv("TMPDIR", own, 1);
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path root(argv[i]);
        std::error_code ec;
        if (fs::is_regular_file(root, ec)) {
            count += replayFile(root);
            continue;
        }
        if (!fs::is_directory(root, ec))
            continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root, ec))
            if (e.is_regular_file() && e.path().filename() != ".gitkeep")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            count += replayFile(f);
    }
    std::printf("replayed %d inputs\n", count);
    if (own) {
        std::error_code ec;
        fs::remove_all(own, ec);
    }
    return count > 0 ? 0 : 1;
}
