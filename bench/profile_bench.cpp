// The start-up's four record reads from a 50 MB profile file of each kind of content, the
// record at its very end. Floors: 2 s for the reads and peak memory under 4 times the file
// (the counters time_to_floor and memory_to_floor must stay below 1).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "win32/profile.h"

namespace {

constexpr size_t kFileSize = 50u << 20;
constexpr double kTimeFloorSeconds = 2.0;
constexpr double kMemoryFloor = 4.0;  // times the file

void read_record(const std::string& path) {
  for (const char* key : {"KATCHI", "MAKE", "AIKO", "MAX"}) {
    char buffer[512];
    win32::GetPrivateProfileStringA("DATA", key, nullptr, buffer, 511, path.c_str());
    benchmark::DoNotOptimize(buffer);
  }
}

// The peak memory of a child that runs work, in bytes: this process's own high-water mark
// is long past.
long peak_of_child(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  rusage usage{};
  int status = 0;
  wait4(child, &status, 0, &usage);
  return usage.ru_maxrss * 1024L;
}

// Writes kFileSize bytes of chunk after chunk, then the record, without holding the file.
std::string make_file(const std::string& name, const std::function<std::string(size_t)>& chunk) {
  const std::string path = "/tmp/nabelo-bench-" + std::to_string(getpid()) + "-" + name + ".ini";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t written = 0; written < kFileSize;) {
    const std::string part = chunk(written);
    out << part;
    written += part.size();
  }
  out << "\n[DATA]\nKATCHI=1\nMAKE=2\nAIKO=3\nMAX=14\n";
  return path;
}

void BM_StartUpReads(benchmark::State& state, const std::string& name,
                     const std::function<std::string(size_t)>& chunk) {
  const std::string path = make_file(name, chunk);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) read_record(path);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  state.counters["time_to_floor"] =
      spent.count() / static_cast<double>(state.iterations()) / kTimeFloorSeconds;
  const long reads = peak_of_child([&] { read_record(path); }) - peak_of_child([] {});
  state.counters["memory_to_floor"] =
      static_cast<double>(reads) / (kMemoryFloor * static_cast<double>(kFileSize));
  std::remove(path.c_str());
}

std::string blank_lines(size_t) { return std::string(1 << 20, '\n'); }
std::string short_keys(size_t) {
  std::string part;
  while (part.size() < (1 << 20)) part += "a=1\n";
  return part;
}
std::string sections(size_t) {
  std::string part;
  while (part.size() < (1 << 20)) part += "[s]\n";
  return part;
}
std::string one_line(size_t) { return std::string(1 << 20, 'x'); }
std::string random_bytes(size_t at) {
  std::mt19937 generator(static_cast<unsigned>(at));
  std::string part(1 << 20, '\0');
  for (char& c : part) c = static_cast<char>(generator());
  return part;
}

BENCHMARK_CAPTURE(BM_StartUpReads, blank_lines, "blank", blank_lines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUpReads, short_keys, "keys", short_keys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUpReads, empty_sections, "sections", sections)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUpReads, one_long_line, "line", one_line)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUpReads, random_bytes, "random", random_bytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
