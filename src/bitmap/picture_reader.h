// One format's reader, in two steps, as the picture-file load (picture_file.h) drives it:
// first the header (ReadHeader: the size, the way the rows come, transparency, orientation),
// then, once the load has checked the size against the limits, the rows (DecodeRows) into
// the buffer the load hands it (RowTarget), saying as it goes which rows are complete.  A
// reader whose rows are best decoded where they are stored, as they are asked for (BMP),
// gives them instead (StoredRows), and minds the limits itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "bitmap/picture.h"

namespace mozaikator {

class MosaicBuilder;
class PageBuffer;
class PictureBytes;
class RowArrival;

// The order in which a reader completes its rows.
enum class RowOrder : std::uint8_t {
  kTopDown,   // row by row from the top (PNG and GIF without interlacing, JPEG)
  kBottomUp,  // row by row from the bottom (most BMP files)
  kWhole,     // all at once at the end (interlaced PNG, WebP)
};

// What a file's header says of its picture.
struct PictureHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // As the header tells it; a GIF image's interlacing is found only in front of its rows,
  // and such rows then come whole.
  RowOrder rowOrder = RowOrder::kTopDown;
  // Whether the picture may hold pixels that are not opaque: an alpha channel, or a colour
  // named transparent.  Readers fill in what is found in front of the pixels while the rows
  // are decoded (a PNG tRNS chunk, a GIF transparent index) as they meet it.
  bool transparency = false;
  // The Exif orientation the picture is stored in, 1 (as it is displayed) to 8 (see
  // picture_orientation.h), as the file records it (exif_orientation.h); 1 where it records
  // none.  A reader that finds it only while it decodes (a PNG eXIf chunk) fills it in then,
  // and tells its RowTarget before the rows come.
  std::uint8_t orientation = 1;
};

// Where a reader decodes the rows of its picture: width x height pixels of red, green and
// blue bytes, the top row first, without padding; or, where the reader's pixels are indexes
// into a table of colours and the load takes them so (TakeIndexes), rows of those indexes
// (IndexedRows).  The memory is taken when the reader first asks for it, so the reader decides
// where in its steps that happens.
class RowTarget {
 public:
  RowTarget(std::uint32_t width, std::uint32_t height, RowArrival* arrival, bool keepAlpha = false,
            bool applyOrientation = false)
      : width_(width),
        height_(height),
        arrival_(arrival),
        keepAlpha_(keepAlpha),
        applyOrientation_(applyOrientation) {}

  // Whether the load takes rows of indexes (TakeIndexes); not unless it says so.
  void AllowIndexes(bool allowed) { indexesAllowed_ = allowed; }
  // Offered by a reader whose pixels are indexes of `bits` bits (1, 2, 4 or 8) into `colors`,
  // before Pixels: whether the load takes them so, and then Pixels are rows of indexes of
  // Stride bytes (IndexStride); else the rows stay red, green and blue.
  bool TakeIndexes(unsigned bits, const IndexColors& colors);

  // The bytes of a row.
  std::size_t Stride() const {
    return indexBits_ != 0 ? IndexStride(width_, indexBits_) : std::size_t{width_} * kBytesPerPixel;
  }
  // The first byte of the top row (the memory taken on the first call; std::bad_alloc).
  std::uint8_t* Pixels();

  // Said by a reader whose pixels have alphas, before TopDownFromHere: whether the load keeps
  // them.  Rows with alphas kept never arrive early, since which lines they give depends on
  // them.
  bool KeepAlpha() {
    alphaKept_ = keepAlpha_;
    return alphaKept_;
  }
  // Where the alphas go, once KeepAlpha has said they are kept: width x height bytes, the top
  // row first, 0 until the reader writes them (it writes every pixel's).  The memory is taken
  // on the first call, so a reader asks for it once it has a row to write: a file that claims
  // more pixels than it holds then fails for its data, as it does without alphas.
  std::uint8_t* Alpha();
  // Said by a reader that kept alphas and finds, once its rows are decoded, that its file's
  // attributes are no alphas after all: the alphas written are dropped.
  void DropAlpha();

  // The orientation the rows are stored in, said before TopDownFromHere (by the load for the
  // header's, by a reader that finds it later as it does): rows that the load turns upright
  // never arrive early, nor go to the mosaic as they come, since the rows stored are not the
  // rows of the picture loaded.
  void Orientation(std::uint8_t orientation);

  // The rows come complete from the top down from here on; said at most once.
  void TopDownFromHere();
  // The top `count` rows are complete, after TopDownFromHere (else nothing).
  void RowsComplete(std::uint32_t count);

  // Where row `y` goes, for a reader that writes its rows one at a time from the top, after
  // TopDownFromHere, each told complete (RowsComplete(y + 1)) before it asks where the next
  // goes.  Where the rows are shrunk as they come and nothing else needs them, that is one row
  // of memory, used again for every row, and the picture's rows are never held.
  std::uint8_t* RowToWrite(std::uint32_t y);

  // Said by the load before the rows are decoded: the rows that come complete from the top,
  // without alphas kept, are added to `builder` as they do, while they are at hand, unless the
  // load turns them upright first (Orientation); only then need they not be held (RowToWrite:
  // a reader that uses it knows its orientation by then).
  void ShrinkAsRowsComplete(MosaicBuilder* builder) { mosaic_ = builder; }
  // Whether rows were shrunk as they came and not held: there is only their mosaic.
  bool RowsDropped() const { return !window_.empty(); }

  // The memory, for the picture once the rows are decoded.
  std::shared_ptr<const PageBuffer> Storage() const { return storage_; }
  std::shared_ptr<const PageBuffer> AlphaStorage() const { return alphaStorage_; }
  // The rows over that memory (taken first, where the reader took none).
  std::unique_ptr<const PictureRows> Rows();

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  RowArrival* arrival_;  // null where nobody waits
  bool keepAlpha_;
  bool applyOrientation_;
  bool alphaKept_ = false;
  bool topDown_ = false;
  bool indexesAllowed_ = false;
  unsigned indexBits_ = 0;  // 0: red, green and blue bytes
  std::unique_ptr<IndexColors> indexColors_;
  std::shared_ptr<PageBuffer> storage_;
  std::uint8_t* pixels_ = nullptr;
  std::shared_ptr<PageBuffer> alphaStorage_;
  std::uint8_t* alpha_ = nullptr;
  MosaicBuilder* mosaic_ = nullptr;   // null where the rows are not shrunk as they come
  std::uint32_t added_ = 0;           // rows added to mosaic_
  bool turned_ = false;               // the load turns the rows upright
  bool rowsMayGo_ = false;            // rows written one at a time need not be held
  std::vector<std::uint8_t> window_;  // the one row written at a time, where rows are not held
};

class PictureReader {
 public:
  virtual ~PictureReader() = default;
  // Said before ReadHeader: whether the load wants the picture upright (the orientation the
  // file records applied) or as stored, for a reader whose decoder applies the file's own
  // transformations (HEIF); the others report their orientation in the header instead.
  virtual void WantUpright(bool /*upright*/) {}
  // Reads the file's header.  Failures as the format's reader says (picture_failure.h).
  virtual PictureHeader ReadHeader() = 0;
  // The rows as the file stores them, decoded where they lie as they are asked for; null for
  // a reader that decodes into a RowTarget.  After ReadHeader.
  virtual std::unique_ptr<const PictureRows> StoredRows() { return nullptr; }
  // As StoredRows, for a load whose rows may be turned into lines as they arrive (`arrival`):
  // a reader that reads its stored rows from the bottom up may begin `arrival` with them
  // (RowArrival::BeginBottomUp) and say as it reads them which are complete.
  virtual std::unique_ptr<const PictureRows> StoredRowsArriving(RowArrival* /*arrival*/) {
    return StoredRows();
  }
  // Decodes every row into `target`, `header` being what ReadHeader gave (its transparency
  // completed as the decoding finds it).
  virtual void DecodeRows(PictureHeader& header, RowTarget& target) = 0;
};

// Relays a failure that cannot pass through a C library's frames (a failed read of the
// file, inside the library's read callback): the callback keeps it and answers the library
// with its error code, and the reader raises it again, before the library's own word, once
// the library has returned.
class HeldFailure {
 public:
  // Runs `step`; false, and its failure kept, when it throws.
  template <class Step>
  bool Run(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
      return true;
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }
  // Raises the failure kept, if any.
  void RaiseIfHeld() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace mozaikator
