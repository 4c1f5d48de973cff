/*
 * Gathers the distinct textured materials of a .glb, turns their textures into JPEG or PNG bytes,
 * and writes both the JSON that describes them and the picture bytes. Materials are numbered as
 * they are registered, and that order ties together material, texture, image, view and picture
 * data. Encoding comes after the last registration and before sizes, images, views or data are
 * asked for, since those read its results.
 */
#include "platform/suapi/glb_pictures.h"

#include <atomic>
#include <thread>

#include "platform/os/threads.h"
#include "platform/pictures/picture_codec.h"

namespace suapi {

namespace {

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

} // namespace

bool encodeTexture(const Texture& texture, std::string* bytes, bool* png)
{
    pictures::Rgba image;
    image.width = texture.width;
    image.height = texture.height;
    image.pixels = texture.rgba;
    *png = !texture.opaque;
    // JPEG has no alpha channel, so a texture that isn't opaque goes to PNG.
    return *png ? pictures::encodePng(image, bytes) : pictures::encodeJpeg(image, 90, bytes);
}

// Numbers start at 1, leaving 0 to an entry written ahead of these. Materials are matched by
// pointer, so equal ones at two addresses get two numbers.
int GlbPictures::materialOf(const Material* m)
{
    for (std::size_t i = 0; i < materials_.size(); ++i)
        if (materials_[i] == m)
            return static_cast<int>(i + 1);
    materials_.push_back(m);
    return static_cast<int>(materials_.size());
}

bool GlbPictures::encode()
{
    const std::size_t n = materials_.size();
    encoded_.assign(n, std::string());
    // These pointers lead into encoded_ or into the texture itself, so neither may change or go
    // away until the pictures are written.
    bytes_.assign(n, nullptr);
    png_.assign(n, false);
    // One char per flag, as threads set neighbouring elements at once, which the packed bits of a
    // vector<bool> would not allow.
    std::vector<char> ok(n, 0), png(n, 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands each index to one thread, so slots need no lock.
        for (std::size_t i; (i = next.fetch_add(1)) < n;) {
            const Texture& t = *materials_[i]->texture;
            if (!t.encoded.empty()) {
                // Embedded as given, without a copy.
                bytes_[i] = &t.encoded;
                png[i] = pictures::isPng(reinterpret_cast<const unsigned char*>(t.encoded.data()), t.encoded.size());
                ok[i] = 1;
                continue;
            }
            bool isPng = false;
            try {
                ok[i] = encodeTexture(t, &encoded_[i], &isPng);
            } catch (...) {
                // An exception leaving a helper thread would end the process, so it becomes a
                // failed picture.
                ok[i] = 0;
            }
            bytes_[i] = &encoded_[i];
            png[i] = isPng;
        }
    };
    const unsigned threads = vendral::os::threadCount();
    std::vector<std::thread> helpers;
    if (n > 1) {
        try {
            // Counts from 1 because the calling thread works too: three pictures get at most two
            // helpers.
            for (unsigned t = 1; t < threads && t < n; ++t)
                helpers.emplace_back(work);
        } catch (...) {
            // Fewer helpers: this thread does the rest.
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    for (std::size_t i = 0; i < n; ++i) {
        if (!ok[i])
            return false;
        png_[i] = png[i] != 0;
    }
    return true;
}

std::size_t GlbPictures::bytes() const
{
    std::size_t total = 0;
    for (const std::string* e : bytes_)
        total += pad4(e->size());
    return total;
}

void GlbPictures::appendMaterials(std::string& json) const
{
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        json += ",{\"name\":";
        appendJsonString(json, materials_[i]->name);
        json += ",\"doubleSided\":false,\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":";
        appendInt(json, static_cast<std::int64_t>(i));
        json += "},\"metallicFactor\":0,\"roughnessFactor\":1}}";
    }
}

void GlbPictures::appendTextures(std::string& json, std::size_t firstView) const
{
    if (materials_.empty())
        return;
    // Clamped: a group's texture holds a border of its own, and nothing beyond it belongs to it.
    json += ",\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":33071,\"wrapT\":33071}]";
    json += ",\"textures\":[";
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        json += i ? ",{\"sampler\":0,\"source\":" : "{\"sampler\":0,\"source\":";
        appendInt(json, static_cast<std::int64_t>(i));
        json += '}';
    }
    json += "],\"images\":[";
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        json += i ? ",{\"bufferView\":" : "{\"bufferView\":";
        // Image i reads view firstView + i, so the views must be appended in this same order.
        appendInt(json, static_cast<std::int64_t>(firstView + i));
        json += png_[i] ? ",\"mimeType\":\"image/png\"}" : ",\"mimeType\":\"image/jpeg\"}";
    }
    json += ']';
}

void GlbPictures::appendViews(std::string& json, std::size_t offset) const
{
    for (const std::string* e : bytes_) {
        json += ",{\"buffer\":0,\"byteOffset\":";
        appendInt(json, static_cast<std::int64_t>(offset));
        json += ",\"byteLength\":";
        appendInt(json, static_cast<std::int64_t>(e->size()));
        json += '}';
        // The length above is unpadded, but the next offset skips the padding: from 100, a 5-byte
        // picture puts the next at 108.
        offset += pad4(e->size());
    }
}

void GlbPictures::write(FileOut& out) const
{
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    for (const std::string* e : bytes_) {
        out.put(*e);
        out.put(zeros, pad4(e->size()) - e->size());
    }
}

} // namespace suapi
