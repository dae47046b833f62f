#include "bitmap/heif_layout.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace mozaikator {

namespace {

constexpr std::size_t kBoxHeader = 8;      // the size of the box and its four letters
constexpr std::size_t kFullBoxHeader = 4;  // a full box's version and flags
// Far beyond any photograph's (a grid, its alpha's grid, a thumbnail's: a few hundred), and a
// bound to what the reading keeps.
constexpr std::uint64_t kMostReferences = 65536;
// ipma names a property by an index of at most 15 bits.
constexpr std::size_t kMostProperties = 32768;
constexpr std::size_t kMostOtherSizes = 64;

// The big-endian numbers of a box's content, one after another; reading past its end gives 0
// and leaves it no longer sound.
class Numbers {
 public:
  explicit Numbers(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t Read(std::size_t count) {
    if (!sound_ || bytes_.size() - at_ < count) {
      sound_ = false;
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes_[at_ + i];
    at_ += count;
    return value;
  }
  std::string_view Letters() {
    if (!sound_ || bytes_.size() - at_ < 4) {
      sound_ = false;
      return {};
    }
    const std::string_view letters(reinterpret_cast<const char*>(bytes_.data()) + at_, 4);
    at_ += 4;
    return letters;
  }
  bool Sound() const { return sound_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool sound_ = true;
};

std::uint64_t ReadBe(std::span<const std::uint8_t> bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The boxes one after another in `bytes` (a file, or a box's content), each given to
// `visit(type, content)`; a box that claims more than there is ends the walk.  Whether the
// boxes filled the bytes exactly.
template <class Visit>
bool ForEachHeifBox(std::span<const std::uint8_t> bytes, Visit&& visit) {
  while (bytes.size() >= kBoxHeader) {
    std::uint64_t size = ReadBe(bytes, 4);
    std::size_t header = kBoxHeader;
    if (size == 1) {
      if (bytes.size() < 2 * kBoxHeader) return false;
      size = ReadBe(bytes.subspan(kBoxHeader), 8);
      header = 2 * kBoxHeader;
    } else if (size == 0) {
      size = bytes.size();  // to the end
    }
    if (size < header || size > bytes.size()) return false;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
    visit(type, bytes.subspan(header, static_cast<std::size_t>(size) - header));
    bytes = bytes.subspan(static_cast<std::size_t>(size));
  }
  return bytes.empty();
}

// The content of the first box of `type` among `boxes`, after its version and flags.
std::optional<std::span<const std::uint8_t>> FullBox(std::span<const std::uint8_t> boxes,
                                                     std::string_view type,
                                                     std::uint8_t* version = nullptr,
                                                     std::uint32_t* flags = nullptr) {
  std::optional<std::span<const std::uint8_t>> found;
  ForEachHeifBox(boxes, [&](std::string_view box, std::span<const std::uint8_t> content) {
    if (found || box != type || content.size() < kFullBoxHeader) return;
    if (version != nullptr) *version = content[0];
    if (flags != nullptr) *flags = static_cast<std::uint32_t>(ReadBe(content.subspan(1), 3));
    found = content.subspan(kFullBoxHeader);
  });
  return found;
}

void AddOnce(std::vector<HeifSize>& sizes, HeifSize size) {
  if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
}

}  // namespace

HeifLayout ReadHeifLayout(std::span<const std::uint8_t> file) {
  HeifLayout layout;
  bool& sound = layout.sound;
  const auto meta = FullBox(file, "meta");
  if (!meta) {
    sound = false;
    layout.tilesOneAtATime = true;
    return layout;
  }
  // Each of the boxes read here once, as whole boxes: of two, libheif might read the other.
  std::map<std::string_view, int> boxes;
  sound = ForEachHeifBox(
      *meta, [&boxes](std::string_view type, std::span<const std::uint8_t>) { ++boxes[type]; });
  for (const std::string_view type : {"iref", "iinf", "iprp"}) {
    if (boxes[type] > 1) sound = false;
  }

  // The images derived from others, and the declared number of images of each.
  std::map<std::uint32_t, std::vector<std::uint32_t>> derived;
  std::map<std::uint32_t, std::uint64_t> declared;
  std::uint64_t references = 0;
  std::uint8_t version = 0;
  if (const auto iref = FullBox(*meta, "iref", &version)) {
    const std::size_t idBytes = version == 0 ? 2 : 4;
    sound &=
        ForEachHeifBox(*iref, [&](std::string_view type, std::span<const std::uint8_t> content) {
          if (type != "dimg" || references > kMostReferences) return;
          Numbers in(content);
          const std::uint32_t from = in.Read(idBytes);
          const std::uint32_t count = in.Read(2);
          if (!in.Sound()) {
            sound = false;
            return;
          }
          references += 1 + std::uint64_t{count};
          if (references > kMostReferences) return;
          layout.mostDerivedFrom = std::max(layout.mostDerivedFrom, declared[from] += count);
          std::vector<std::uint32_t>& images = derived[from];
          for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t to = in.Read(idBytes);
            if (!in.Sound()) {
              sound = false;
              break;
            }
            images.push_back(to);
          }
        });
  }
  if (references > kMostReferences) {
    layout.mostDerivedFrom = std::max(layout.mostDerivedFrom, references);
    layout.tilesOneAtATime = true;
    return layout;
  }

  // The item types of those images (iinf's infe boxes of version 2 and 3 name them).
  std::map<std::uint32_t, std::array<char, 4>> types;
  for (const auto& [from, images] : derived) {
    types[from] = {};
    for (const std::uint32_t to : images) types[to] = {};
  }
  if (const auto iinf = FullBox(*meta, "iinf", &version)) {
    const std::size_t countBytes = version == 0 ? 2 : 4;
    if (iinf->size() < countBytes) sound = false;
    if (iinf->size() >= countBytes) {
      sound &= ForEachHeifBox(iinf->subspan(countBytes),
                              [&](std::string_view type, std::span<const std::uint8_t> infe) {
                                if (type != "infe" || infe.size() < kFullBoxHeader || infe[0] < 2)
                                  return;
                                Numbers in(infe.subspan(kFullBoxHeader));
                                const std::uint32_t id = in.Read(infe[0] == 2 ? 2 : 4);
                                in.Read(2);  // item_protection_index
                                const std::string_view itemType = in.Letters();
                                if (!in.Sound()) sound = false;
                                const auto it = types.find(id);
                                if (in.Sound() && it != types.end()) {
                                  std::copy(itemType.begin(), itemType.end(), it->second.begin());
                                }
                              });
    }
  }
  const auto isType = [&types](std::uint32_t id, std::string_view type) {
    const auto it = types.find(id);
    return it != types.end() && std::string_view(it->second.data(), 4) == type;
  };
  std::set<std::uint32_t> tiles;
  for (const auto& [from, images] : derived) {
    if (isType(from, "grid")) tiles.insert(images.begin(), images.end());
  }

  // The sizes: each image's first ispe property.
  std::map<std::uint32_t, HeifSize> tileSizes;
  ForEachHeifBox(*meta, [&](std::string_view type, std::span<const std::uint8_t> iprp) {
    if (type != "iprp") return;
    std::vector<std::optional<HeifSize>> properties(1);  // indexes from 1
    int ipcos = 0;
    sound &= ForEachHeifBox(iprp, [&](std::string_view box, std::span<const std::uint8_t> ipco) {
      if (box != "ipco" || ++ipcos > 1) return;
      sound &= ForEachHeifBox(
          ipco, [&](std::string_view property, std::span<const std::uint8_t> content) {
            if (properties.size() > kMostProperties) {
              sound = false;
              return;
            }
            std::optional<HeifSize> size;
            if (property == "ispe" && content.size() >= kFullBoxHeader + 8) {
              size = HeifSize{static_cast<std::uint32_t>(ReadBe(content.subspan(4), 4)),
                              static_cast<std::uint32_t>(ReadBe(content.subspan(8), 4))};
            }
            properties.push_back(size);
          });
    });
    std::uint8_t ipmaVersion = 0;
    std::uint32_t flags = 0;
    if (ipcos != 1) sound = false;
    const auto ipma = FullBox(iprp, "ipma", &ipmaVersion, &flags);
    if (!ipma) {
      sound = false;
      return;
    }
    Numbers in(*ipma);
    const std::uint32_t entries = in.Read(4);
    for (std::uint32_t entry = 0; entry < entries && in.Sound(); ++entry) {
      const std::uint32_t id = in.Read(ipmaVersion < 1 ? 2 : 4);
      const std::uint32_t associations = in.Read(1);
      std::optional<HeifSize> size;
      for (std::uint32_t i = 0; i < associations && in.Sound(); ++i) {
        const std::uint32_t index = (flags & 1) != 0 ? in.Read(2) & 0x7FFF : in.Read(1) & 0x7F;
        if (!size && index < properties.size()) size = properties[index];
      }
      if (!in.Sound()) {
        sound = false;
        break;
      }
      if (!size) continue;
      if (tiles.count(id) != 0) {
        tileSizes.emplace(id, *size);
      } else if (layout.otherSizes.size() < kMostOtherSizes) {
        AddOnce(layout.otherSizes, *size);
      } else if (std::find(layout.otherSizes.begin(), layout.otherSizes.end(), *size) ==
                 layout.otherSizes.end()) {
        layout.allOtherSizes = false;
      }
    }
  });

  // Tiles are decoded several at a time only where every derived image is a grid of HEVC
  // tiles of one size, read from sound boxes.
  for (const auto& [from, images] : derived) {
    if (!isType(from, "grid")) {
      layout.tilesOneAtATime = true;
      continue;
    }
    std::optional<HeifSize> size;
    bool hevc = true;
    for (const std::uint32_t tile : images) {
      const auto it = tileSizes.find(tile);
      if (it == tileSizes.end() || (size && !(it->second == *size))) {
        // Refused only as far as the boxes are sound.
        if (sound) layout.tilesOfOneSize = false;
        size.reset();
        break;
      }
      size = it->second;
      hevc = hevc && isType(tile, "hvc1");
    }
    if (size && hevc) {
      AddOnce(layout.hevcTileSizes, *size);
    } else {
      layout.tilesOneAtATime = true;
    }
  }
  if (!sound) layout.tilesOneAtATime = true;
  return layout;
}

}  // namespace mozaikator
