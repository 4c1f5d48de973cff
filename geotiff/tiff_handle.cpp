/*
 * Opens a raster in two steps, first a descriptor for a regular file and then libtiff on that same
 * descriptor, so the file checked is the file read.
 */
#include "geotiff/tiff_handle.h"

#include <cerrno>
#include <unistd.h>

#include "geotiff/tiff_messages.h"
#include "platform/os/input_file.h"

TiffHandle TiffHandle::openRaster(const char* path, std::string* failure, TiffMessages* messages)
{
    int error = 0;
    const int fd = vendral::os::openInput(path, vendral::os::InputKind::regularFile, &error);
    if (fd < 0) {
        if (failure)
            *failure = vendral::os::inputErrorText(error);
        return TiffHandle();
    }
    // TIFFClose closes the descriptor; a failed TIFFFdOpen leaves it to us.
    errno = 0;
    TIFF* tif = messages ? TIFFFdOpenExt(fd, path, "rm", messages->options()) : TIFFFdOpen(fd, path, "rm");
    // Taken at once, before attach() or close() can change errno; the reset above keeps an older
    // ENOMEM from counting.
    const bool noMemory = !tif && errno == ENOMEM; // libtiff's allocation failed, not the file
    if (tif && messages)
        messages->attach(tif);
    if (!tif) {
        ::close(fd);
        if (failure)
            *failure = noMemory ? kOpenNoMemory : "not a readable TIFF file";
    }
    return TiffHandle(tif);
}
