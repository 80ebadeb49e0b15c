#pragma once
// Fuzz entry points of the file readers: each takes arbitrary bytes as the
// content of a file and must neither crash nor hang nor throw anything but
// the reader's own typed failures. libFuzzer drives them when the compiler
// is clang; the corpus test runs them over the fixtures with any compiler.
#include <cstddef>
#include <cstdint>

namespace karvel::fuzz {

int fuzz_project_file(const std::uint8_t* data, std::size_t size);
int fuzz_txt(const std::uint8_t* data, std::size_t size);
int fuzz_dxf(const std::uint8_t* data, std::size_t size);
int fuzz_geojson(const std::uint8_t* data, std::size_t size);
// A merge into a small project with a TIN and a boundary, with the overlap
// repair that follows it.
int fuzz_merge_project(const std::uint8_t* data, std::size_t size);

}  // namespace karvel::fuzz
