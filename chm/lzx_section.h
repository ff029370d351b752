// Content section 1 ("MSCompressed") of a compiled-help file: one LZX stream
// holding the compressed files back to back. Its compressed bytes are the
// section-0 file "::DataSpace/Storage/MSCompressed/Content"; its parameters
// are in ".../ControlData" (LZXC: window size, reset interval) and in the
// reset table (uncompressed length, the compressed offset of every reset
// point), all located from our own directory. libmspack decompresses
// (lzx_decoder.h).
//
// The section is decoded front to back once, as the reads reach it: "the
// pass". A read ahead of the pass makes it go on to the read; the pages it
// goes through on the way are kept (page_store.h) when a file still to be
// read claims them (section_claims.h), and a stretch that no file claims is
// jumped over at a reset point. A read behind the pass takes the kept
// pages. So whatever the order of the reads and the reset interval, each
// frame is decoded once. Only bytes that were not kept (a file read a second
// time, a page that fitted neither in memory nor in the spill file) are
// decoded again, by a second decoder, from the reset point before them.
//
// Damage: when the pass fails, what came before the fault is delivered and
// the pass goes on at the next reset point. A fault met by a run that
// started at its own interval's reset point is remembered, and reads there
// fail at once with it; any other is tried again from that reset point.
//
// Memory: the LZX windows, one page of scratch, and the kept pages up to a
// budget (8 MB); beyond it they go to the spill file, when the caller gave
// a way to make one.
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
#include "compound/byte_source.h"

namespace chm {

// The section-1 system files, as the directory names them.
extern const char kContentName[];
extern const char kControlDataName[];
extern const char kSpanInfoName[];
extern const char kResetTableName[];

// Sets the memory budget for kept pages of sections opened afterwards (8 MB
// by default; 0 keeps none in memory). For tests only.
void SetLzxCacheBudgetForTesting(uint64_t bytes);

class LzxSection {
 public:
  static constexpr size_t kNoClaim = static_cast<size_t>(-1);

  // Locates and checks the section's system files. Null, with a message,
  // when section 1 cannot be read; section-0 files stay readable then.
  // `make_spill` may be empty: no spill file then.
  static std::unique_ptr<LzxSection> Open(std::shared_ptr<const compound::ByteSource> source,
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
  struct Damage {
    uint64_t end;
    std::string error;
  };

  explicit LzxSection(std::shared_ptr<const compound::ByteSource> source);
  // Takes `n` delivered bytes into account: the request's claim moves up.
  void Delivered(Request* r, uint64_t n);
  void GiveUp(const SectionClaims::GivenUp& g);
  // Runs the pass up to and through the page that holds the request's
  // position (or past it, when that page cannot be decoded).
  void RunPass(Request* r);
  // Decodes the page where the pass stands; hands the request its part.
  // Returns false when the pass failed there.
  bool DecodePage(Request* r);
  void PassFailed(uint64_t at, const std::string& error);
  // Decodes the request's next bytes again with the second decoder.
  bool DecodeAgain(Request* r, std::string* error);
  const Damage* DamageAt(uint64_t offset, uint64_t* begin) const;
  void RememberDamage(const LzxDecoder& decoder, uint64_t at, const std::string& error);

  std::mutex mutex_;
  std::shared_ptr<const compound::ByteSource> source_;
  LzxLayout layout_;
  // Where decoding is possible at all: without span info, libmspack cannot
  // start past the reset table's last entry.
  uint64_t decodable_end_ = 0;

  std::unique_ptr<LzxDecoder> pass_;   // the pass's decoder
  std::unique_ptr<LzxDecoder> again_;  // the second one, made on first need
  uint64_t next_ = 0;  // the pass has been everywhere below this page boundary
  std::unique_ptr<uint8_t[]> scratch_;  // one page

  SectionClaims claims_;
  std::unique_ptr<PageStore> store_;
  std::map<uint64_t, Damage> damage_;  // by first byte
};

}  // namespace chm
