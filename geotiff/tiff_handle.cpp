#include "geotiff/tiff_handle.h"

#include <unistd.h>

#include "platform/os/input_file.h"

TiffHandle TiffHandle::openRaster(const char* path, std::string* failure)
{
    int error = 0;
    const int fd = vendral::os::openInput(path, vendral::os::InputKind::regularFile, &error);
    if (fd < 0) {
        if (failure)
            *failure = vendral::os::inputErrorText(error);
        return TiffHandle();
    }
    // TIFFClose closes the descriptor; a failed TIFFFdOpen leaves it to us.
    TIFF* tif = TIFFFdOpen(fd, path, "rm");
    if (!tif) {
        ::close(fd);
        if (failure)
            *failure = "not a readable TIFF file";
    }
    return TiffHandle(tif);
}
