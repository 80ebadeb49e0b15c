#pragma once
// An output device that only counts the bytes it is given, so that a
// writer's figures are its own and not the disk's.
#include <benchmark/benchmark.h>

#include <QIODevice>
#include <cstdint>

namespace karvel::bench {

class CountingDevice : public QIODevice {
 public:
  CountingDevice() { open(QIODevice::WriteOnly); }
  std::uint64_t bytes = 0;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    benchmark::DoNotOptimize(data);
    bytes += static_cast<std::uint64_t>(size);
    return size;
  }
};

}  // namespace karvel::bench
