// The picture decoders the drape and the preview use: any bytes in, a picture of the size its
// header gives or a refusal out, and a picture decoded is encoded again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pictures/picture_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::int32_t w = 0, h = 0;
    const bool sized = pictures::pictureSize(data, size, &w, &h);
    pictures::Rgba picture;
    std::string error;
    if (!pictures::decodePicture(data, size, &picture, &error))
        return 0;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * picture.height * 4)
        std::abort();
    if (sized && (w != picture.width || h != picture.height))
        std::abort();
    if (std::size_t(picture.width) * picture.height <= 1 << 16) {
        std::string png;
        if (!pictures::encodePng(picture, &png))
            std::abort();
    }
    return 0;
}
