// Reading one stream through its sector chain.
#include "compound/chain_stream.h"

#include <algorithm>

#include "compound/cfb_format.h"

namespace compound {

using namespace cfb;

ChainStreamReader::ChainStreamReader(std::shared_ptr<const Volume> volume, uint32_t start,
                                     uint64_t size, std::string what)
    : volume_(std::move(volume)),
      mini_(size < kMiniStreamCutoff),
      unit_(mini_ ? kMiniSectorSize : volume_->sector_size),
      size_(size),
      what_(std::move(what)),
      walker_(mini_ ? &volume_->minifat : &volume_->fat, mini_ ? "mini FAT" : "FAT",
              mini_ ? static_cast<uint32_t>(volume_->minifat.size()) : volume_->sector_count, start) {}

// Regular sectors always map to a file offset here; only a mini sector's place can be unknown,
// with MiniSectorOffset's message left in pending_error_ for NextRun to report.
bool ChainStreamReader::Offset(uint32_t sector, uint64_t* offset) {
  if (!mini_) {
    *offset = volume_->SectorOffset(sector);
    return true;
  }
  return volume_->MiniSectorOffset(sector, offset, &pending_error_);
}

// A sector held back by the previous run's extension loop starts this run before the walker is
// asked again, so no chain entry is skipped.
bool ChainStreamReader::NextRun() {
  uint32_t sector;
  if (has_pending_) {
    sector = pending_;
    has_pending_ = false;
  } else if (!walker_.Next(&sector)) {
    std::string why = walker_.error();
    // An empty walker error means the chain ran out cleanly before the declared size, so the
    // message gives how far it got: steps walked and bytes mapped against size_.
    if (why.empty()) {
      why = std::string(mini_ ? "mini FAT" : "FAT") + " chain ends after " +
            std::to_string(walker_.steps()) + " sectors, " + std::to_string(mapped_) + " of " +
            std::to_string(size_) + " bytes";
    } else if (mini_ && !volume_->minifat_damage.empty()) {
      // The mini FAT itself was cut short: say why.
      why += " (" + volume_->minifat_damage + ")";
    }
    error_ = what_ + ": " + why;
    return false;
  }
  if (!Offset(sector, &run_offset_)) {
    error_ = what_ + ": " + pending_error_;
    return false;
  }
  run_left_ = unit_;
  mapped_ += unit_;
  // Extend the run while the chain's next sector follows in the file. Damage
  // met here is reported when the reads reach it.
  while (mapped_ < size_) {
    uint32_t next;
    if (!walker_.Next(&next)) break;
    uint64_t offset;
    // A sector joins the run only when its offset is exactly the run's end. For example, a run at
    // 1024 holding one 512-byte sector needs the next at 1536; anything else, or an unmapped mini
    // sector, starts the next run.
    if (!Offset(next, &offset) || offset != run_offset_ + run_left_) {
      pending_ = next;
      has_pending_ = true;
      break;
    }
    run_left_ += unit_;
    mapped_ += unit_;
  }
  return true;
}

size_t ChainStreamReader::Read(void* buf, size_t len, bool* failed) {
  *failed = failed_;
  if (failed_) return 0;
  uint8_t* out = static_cast<uint8_t*>(buf);
  // Clipping to the declared size means the chain is never read past it; at the end of the stream
  // want is 0 and Read returns 0 without failing.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(len, size_ - pos_));
  size_t done = 0;
  while (done < want) {
    // run_left_ is 0 before the first read and whenever a run is used up.
    if (run_left_ == 0 && !NextRun()) {
      failed_ = true;
      break;
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(want - done, run_left_));
    size_t got = volume_->source->ReadAt(run_offset_, out + done, n);
    done += got;
    pos_ += got;
    run_offset_ += got;
    run_left_ -= got;
    // A short ReadAt means the source ends inside this run, so the bytes already copied are kept
    // and the reader fails.
    if (got < n) {
      error_ = what_ + ": the file ends at offset " + Hex(run_offset_) + " (" +
               std::to_string(volume_->file_size) + " bytes), " + std::to_string(pos_) + " of " +
               std::to_string(size_) + " bytes read";
      failed_ = true;
      break;
    }
  }
  *failed = failed_;
  return done;
}

}  // namespace compound
