// The textures a .glb embeds: one glTF material, texture and image per model material that
// textured faces use, numbered in the order the meshes first use them; each picture encoded
// (JPEG when opaque, else PNG) on helper threads before the file is written, so that the
// JSON chunk knows their sizes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/suapi/file_out.h"
#include "platform/suapi/suapi_internal.h"

#pragma GCC visibility push(hidden)

namespace suapi {

// Encodes a texture's pixels: JPEG (quality 90) when every pixel is opaque, else PNG. false
// when the encoder failed. (A texture made from encoded bytes is not encoded again.)
bool encodeTexture(const Texture& texture, std::string* bytes, bool* png);

class GlbPictures {
public:
    // The glTF material of textured faces with material m (1 and up; 0 is the plain one).
    int materialOf(const Material* m);
    // Encodes every picture; false when one could not be encoded.
    bool encode();
    // Their bytes in the BIN chunk, each padded to 4.
    std::size_t bytes() const;
    // ",{material}..." for each, to follow the plain material.
    void appendMaterials(std::string& json) const;
    // ",\"samplers\":...,\"textures\":...,\"images\":..." (nothing without pictures); the
    // images' buffer views are numbered from firstView.
    void appendTextures(std::string& json, std::size_t firstView) const;
    // The images' buffer views, ",{...}" each, their bytes from offset in the BIN chunk.
    void appendViews(std::string& json, std::size_t offset) const;
    // The encoded pictures with their padding.
    void write(FileOut& out) const;

    std::size_t count() const { return materials_.size(); }
    const Material* material(std::size_t i) const { return materials_[i]; }
    const std::string& encoded(std::size_t i) const { return *bytes_[i]; }
    bool png(std::size_t i) const { return png_[i]; }

private:
    std::vector<const Material*> materials_;
    std::vector<std::string> encoded_;       // the pictures this save encoded
    std::vector<const std::string*> bytes_; // each picture's bytes: its own, or the texture's
    std::vector<bool> png_;
};

} // namespace suapi

#pragma GCC visibility pop
