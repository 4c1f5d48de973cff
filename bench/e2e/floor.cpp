// The floor of an import: reading the raster's bytes and writing a file of the model's size
// to disk (synced, as the import's save is), nothing else. Prints the wall time in seconds.
//   e2e-floor RASTER OUTPUT BYTES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: e2e-floor RASTER OUTPUT BYTES\n");
        return 2;
    }
    const long long bytes = std::atoll(argv[3]);
    std::vector<char> buffer(1 << 20, 1);
    const auto start = std::chrono::steady_clock::now();

    int in = ::open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        return 1;
    }
    long long sum = 0; // touched so that the read cannot be skipped
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        sum += buffer[static_cast<std::size_t>(n) - 1];
    ::close(in);

    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    for (long long left = bytes; left > 0;) {
        ssize_t n = ::write(out, buffer.data(), static_cast<std::size_t>(left < (1 << 20) ? left : (1 << 20)));
        if (n <= 0) {
            std::perror(argv[2]);
            return 1;
        }
        left -= n;
    }
    // The import syncs its model file before renaming it into place; so does the floor.
    if (::fsync(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    ::close(out);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds + (sum == -1 ? 1e-9 : 0.0));
    return 0;
}
