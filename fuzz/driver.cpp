// Stand-in for libFuzzer where the compiler has none: replays every file of the corpus
// folders given on the command line, then feeds mutations of them (and of nothing) for
// --iterations rounds with a fixed seed, so a failure is reproducible.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// A folder is walked to its full depth, so the recursive call only ever receives regular files.
// Paths that cannot be opened are skipped, while an empty file becomes an empty input.
void loadCorpus(const std::filesystem::path& p, std::vector<Bytes>& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    for (auto& e : std::filesystem::recursive_directory_iterator(p, ec))
      if (e.is_regular_file()) loadCorpus(e.path(), out);
    return;
  }
  std::ifstream in(p, std::ios::binary);
  if (in) out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies one to four random edits in place. On an empty input only the insertions have an effect;
// the other cases leave it alone.
void mutate(Bytes& b, std::mt19937_64& rng, const std::vector<Bytes>& corpus) {
  std::uniform_int_distribution<int> op(0, 6);
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    // Drawn again each round because the previous edit may have changed the length.
    size_t pos = b.empty() ? 0 : rng() % b.size();
    switch (op(rng)) {
      case 0: if (!b.empty()) b[pos] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: if (!b.empty()) b[pos] = static_cast<uint8_t>(rng()); break;
      case 2: b.insert(b.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng())); break;
      case 3: if (!b.empty()) b.erase(b.begin() + static_cast<long>(pos)); break;
      // Only shortens or keeps the input: with 5 bytes the new length is 0 to 5.
      case 4: if (!b.empty()) b.resize(rng() % (b.size() + 1)); break;
      case 5: {  // splice a piece of another input
        if (corpus.empty()) break;
        const Bytes& o = corpus[rng() % corpus.size()];
        if (o.empty()) break;
        // The piece stays inside the source: with 10 bytes and from = 7, len is 1 to 3.
        size_t from = rng() % o.size(), len = 1 + rng() % (o.size() - from);
        b.insert(b.begin() + static_cast<long>(pos), o.begin() + static_cast<long>(from),
                 o.begin() + static_cast<long>(from + len));
        break;
      }
      case 6: {  // interesting bytes
        static const uint8_t special[] = {0, 0x7f, 0x80, 0xff, '"', '\\', '{', '}', '[', ']', ',', ':'};
        if (!b.empty()) b[pos] = special[rng() % sizeof special];
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 10000;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // 13 is the length of "--iterations="; any other argument is taken as a corpus path.
    if (a.rfind("--iterations=", 0) == 0) iterations = std::stol(a.substr(13));
    else loadCorpus(a, corpus);
  }
  for (const Bytes& b : corpus) LLVMFuzzerTestOneInput(b.data(), b.size());
  // Repeating a failure also needs the same corpus loaded in the same order, since inputs are
  // picked by index.
  std::mt19937_64 rng(0x5eed);
  for (long i = 0; i < iterations; ++i) {
    // Works on a copy, so edits do not build up in the corpus and a splice never reads from the
    // buffer it changes.
    Bytes b = corpus.empty() ? Bytes{} : corpus[rng() % corpus.size()];
    mutate(b, rng, corpus);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("fuzz driver: %zu corpus inputs, %ld mutations, no crash\n", corpus.size(), iterations);
  return 0;
}
