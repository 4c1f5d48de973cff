// The .glb writer's byte layout, told to those who must know a file's size before it is
// written: the writer itself lays its files out by these, so the two cannot drift apart.
#pragma once

#include <cstdint>

namespace suapi {

// Bytes of one output vertex: position and normal, three float32 each, interleaved.
constexpr std::uint64_t kGlbVertexBytes = 24;
// Bytes of one textured vertex: the above and its texture coordinates, two normalized uint16.
constexpr std::uint64_t kGlbTexturedVertexBytes = 28;
// Bytes of one index for a mesh of vertexCount vertices: 16 bits while every index and the
// primitive-restart value 0xffff stay apart, else 32 bits.
constexpr std::uint64_t glbIndexBytes(std::uint64_t vertexCount) { return vertexCount <= 0xffff ? 2 : 4; }
// Each mesh's index block is padded to this many bytes.
constexpr std::uint64_t kGlbIndexAlignment = 4;
// The most a group's node, mesh, accessors and views take in the scene description, with
// ten-digit offsets and the longest numbers the writer prints for the bounds: the writer
// writes some 1,000 bytes for a large terrain's group.
constexpr std::uint64_t kGlbMostJsonPerGroup = 1280;
// The most a textured group's texture coordinates add to that: their attribute and accessor.
constexpr std::uint64_t kGlbMostJsonPerTexturedGroup = 192;
// An embedded picture (JPEG or PNG, as the texture holds or the save encodes it) takes its
// bytes padded to this, and at most kGlbMostJsonPerPicture of scene description (its
// material, texture, image and view, and a share of the sampler) besides its material's
// name, each byte of which JSON may escape to six.
constexpr std::uint64_t kGlbPictureAlignment = 4;
constexpr std::uint64_t kGlbMostJsonPerPicture = 512;
constexpr std::uint64_t kGlbMostJsonPerNameByte = 6;
// The largest .glb: its length is counted in 32 bits.
constexpr std::uint64_t kGlbMostBytes = 0xffffffffu;

} // namespace suapi
