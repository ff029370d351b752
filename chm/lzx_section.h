// Content section 1 ("MSCompressed") of a compiled-help file: one LZX stream
// holding the compressed files back to back. Its compressed bytes are the
// section-0 file "::DataSpace/Storage/MSCompressed/Content"; its parameters
// are in ".../ControlData" (LZXC: window size, reset interval) and in the
// reset table (uncompressed length, the compressed offset of every reset
// point), all located from our own directory. libmspack decompresses
// (lzx_decoder.h).
//
// Each frame is decoded once, whatever the order of the reads and the reset
// interval. The section is decoded in "runs": a run starts at a reset point
// and goes forward as reads reach it, and runs never overlap; when one
// reaches the start of the next they become one. A read in a stretch not
// yet decoded continues the run below it when no reset point lies between,
// else starts a new run at the reset point below it, so that a stretch no
// file claims is not decoded. On its way a run keeps the pages that files
// still to be read claim (section_claims.h) in a store (page_store.h). A
// read in a stretch already decoded takes the kept pages. Only bytes that were not
// kept (a file read a second time, a page that fitted neither in memory nor
// in the spill file) are decoded again, by a separate decoder, from the
// reset point before them.
//
// A few runs keep their decoders (as many LZX windows as fit in 4 MB, at
// least 2 and at most 16); to start another, the least recently used one
// first decodes what files claim up to its next reset point, and stops.
// With a reset interval as long as the section, there is one run, and it
// keeps whatever it passes that a file still claims.
//
// Damage: when a run fails, what came before the fault is delivered and the
// run goes on at the next reset point. A fault met by a run that started at
// its own interval's reset point is remembered, and reads there fail at once
// with it; any other is tried again from that reset point.
//
// Memory: the LZX windows, one page of scratch, and the kept pages up to a
// budget (6 MB); beyond it they go to the spill file, when the caller gave
// a way to make one. With the program's transfer buffer, a run of stgunpack
// stays within the largest file plus 16 MB even with 2 MB LZX windows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chm/chm_directory.h"
#include "chm/lzx_decoder.h"
#include "chm/page_store.h"
#include "chm/section_claims.h"
#include "chm/spill_file.h"
#include "common/byte_source.h"

namespace chm {

// The section-1 system files, as the directory names them.
extern const char kContentName[];
extern const char kControlDataName[];
extern const char kSpanInfoName[];
extern const char kResetTableName[];

class LzxSection {
 public:
  static constexpr size_t kNoClaim = static_cast<size_t>(-1);

  // Locates and checks the section's system files. Null, with a message,
  // when section 1 cannot be read; section-0 files stay readable then.
  // `make_spill` may be empty: no spill file then.
  static std::unique_ptr<LzxSection> Open(std::shared_ptr<const container::ByteSource> source,
                                          const ItsfHeader& itsf,
                                          const std::vector<DirectoryEntry>& entries,
                                          SpillFileMaker make_spill, std::string* error);
  LzxSection(const LzxSection&) = delete;
  LzxSection& operator=(const LzxSection&) = delete;

  // Uncompressed length of the section, from the reset table.
  uint64_t length() const { return layout_.length; }

  // The files that will be read: claim i is on `ranges[i]` (section offsets,
  // cut at the section's end). Called once, before the first Read.
  void SetClaims(std::vector<ByteRange> ranges);

  // Decompresses [offset, offset + len) of the section into `buf` and sets
  // *delivered to the bytes written there, for the reader of `claim` (or
  // kNoClaim), which reads its range front to back. Fails, with *delivered
  // the bytes that came before the fault, when the range runs past the
  // section or the data is damaged. Safe to call from several threads (one
  // at a time runs).
  bool Read(size_t claim, uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error);
  // The reader of `claim` wants nothing more (it read to the end or stopped).
  void Finish(size_t claim);

 private:
  // One Read in progress.
  struct Request {
    size_t claim;
    uint64_t offset;  // where it began
    uint64_t end;
    uint8_t* out;
    uint64_t done = 0;
    uint64_t pos() const { return offset + done; }
  };
  // A stretch [start, end) decoded by one decoder that began at `start`, a
  // reset point. Without a decoder, the run goes on afresh at `end`, which is
  // then a reset point too (or the section's end).
  struct Run {
    uint64_t end = 0;
    std::unique_ptr<LzxDecoder> decoder;
    uint64_t last_use = 0;
  };
  using Runs = std::map<uint64_t, Run>;
  struct Damage {
    uint64_t end;
    std::string error;
  };

  explicit LzxSection(std::shared_ptr<const container::ByteSource> source);
  // Takes `n` delivered bytes into account: the request's claim moves up.
  void Delivered(Request* r, uint64_t n);
  void GiveUp(const SectionClaims::GivenUp& g);
  // The run whose stretch holds `offset`, or runs_.end().
  Runs::iterator RunHolding(uint64_t offset);
  // Decodes the page that holds the request's position, by the run below
  // it or a new one. False when no run can get there without decoding
  // frames again.
  bool Reach(Request* r);
  // Runs `run` on through the page at `target`, or until it meets the next
  // run (they merge), or fails.
  void Extend(Runs::iterator run, uint64_t target, Request* r);
  // Decodes the page at the end of `run`; hands the request (if any) its
  // part.
  enum class Page { kDecoded, kFailed, kRunGone };
  Page DecodePage(Runs::iterator run, Request* r);
  // Sets `run` going again after a failure at `at`. Returns false when the
  // run is gone instead (it failed at once where it began afresh).
  bool RunFailed(Runs::iterator run, uint64_t at, const std::string& error);
  // Where `run` must stop: the next run's start, or the section's end.
  uint64_t RunLimit(Runs::iterator run) const;
  // Makes room for one more decoder, sparing the run at `keep`.
  void StopARun(uint64_t keep);
  void Stop(Runs::iterator run);
  // Decodes the request's next bytes, up to `limit`, again with the
  // separate decoder.
  bool DecodeAgain(Request* r, uint64_t limit, std::string* error);
  const Damage* DamageAt(uint64_t offset) const;
  void RememberDamage(const LzxDecoder& decoder, uint64_t at, const std::string& error);

  std::mutex mutex_;
  std::shared_ptr<const container::ByteSource> source_;
  LzxLayout layout_;
  // Where decoding is possible at all: without span info, libmspack cannot
  // start past the reset table's last entry.
  uint64_t decodable_end_ = 0;
  size_t max_running_ = 2;  // runs that keep a decoder

  Runs runs_;  // by start
  std::vector<uint64_t> running_;  // the starts of the runs that hold a decoder
  uint64_t use_clock_ = 0;
  std::unique_ptr<LzxDecoder> again_;  // the separate decoder, made on first need
  std::unique_ptr<uint8_t[]> scratch_;  // one page

  SectionClaims claims_;
  std::unique_ptr<PageStore> store_;
  std::map<uint64_t, Damage> damage_;  // by first byte
};

}  // namespace chm
