// The card API's side of the Python benchmark (bench/python_bench.py): a 100,000-unit mode 4
// track added to a new card in DIR, AddTrack to Commit; prints the seconds that took.
//   korvel_card_write_bench DIR [UNITS]
#include <korvel/card.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: korvel_card_write_bench DIR [UNITS]\n");
    return 2;
  }
  const size_t units = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  try {
    korvel::Card card = korvel::Card::Create(argv[1], "BENCH", true);
    std::vector<uint8_t> bytes(units * korvel::UnitSizeOfMode(4));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const auto start = std::chrono::steady_clock::now();
    korvel::TrackWriter writer = card.AddTrack({4, "Bench", {}});
    writer.WriteUnits(bytes.data(), bytes.size());
    writer.Commit();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
  } catch (const korvel::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
