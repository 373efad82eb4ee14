// The numbers of a download. A seed gives each file and each part an id ("File id", "Part id");
// the engine addresses files by their position in the seed and parts by their position in their
// file. The four sit side by side in every part reference and the peer protocol will carry more
// of them, so each has its own type, and tables indexed by a position accept only that position.
#pragma once

#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace p2p {

template <class Tag>
struct SeedNumber {
  std::uint32_t value = 0;

  constexpr SeedNumber() = default;
  constexpr explicit SeedNumber(std::uint32_t v) : value(v) {}
  constexpr auto operator<=>(const SeedNumber&) const = default;
};

struct FileIdTag {};
struct PartIdTag {};
struct FileIndexTag {};
struct PartIndexTag {};

// The "id" of a seed's "File" element, as the seed and the resume state spell it.
using FileId = SeedNumber<FileIdTag>;
// The "id" of a "Part" element, as the seed and the resume state spell it.
using PartId = SeedNumber<PartIdTag>;
// A file's position in the seed's list of files.
using FileIndex = SeedNumber<FileIndexTag>;
// A part's position in its file's list of parts.
using PartIndex = SeedNumber<PartIndexTag>;

// The positions 0 .. n - 1, for loops that need the position itself.
template <class Index>
class IndexRange {
 public:
  class iterator {
   public:
    explicit iterator(std::uint32_t at) : at_(at) {}
    Index operator*() const { return Index(at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator&) const = default;

   private:
    std::uint32_t at_;
  };
  explicit IndexRange(std::size_t count) : count_(static_cast<std::uint32_t>(count)) {}
  iterator begin() const { return iterator(0); }
  iterator end() const { return iterator(count_); }

 private:
  std::uint32_t count_;
};

// A vector whose elements are reached only by their own kind of position (as libtorrent's
// aux::vector<T, piece_index_t>): a part id or a file's position cannot be taken for a part's
// position by mistake.
template <class T, class Index>
class IndexVector {
 public:
  using Items = std::vector<T>;
  using value_type = T;
  using iterator = typename Items::iterator;
  using const_iterator = typename Items::const_iterator;

  IndexVector() = default;
  explicit IndexVector(std::size_t count, const T& value = T()) : items_(count, value) {}
  IndexVector(std::initializer_list<T> items) : items_(items) {}

  typename Items::reference operator[](Index i) {
    assert(Contains(i));
    return items_[i.value];
  }
  typename Items::const_reference operator[](Index i) const {
    assert(Contains(i));
    return items_[i.value];
  }
  typename Items::reference at(Index i) { return items_.at(i.value); }
  typename Items::const_reference at(Index i) const { return items_.at(i.value); }
  bool Contains(Index i) const { return i.value < items_.size(); }
  IndexRange<Index> Indices() const { return IndexRange<Index>(items_.size()); }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t count) { items_.reserve(count); }
  void assign(std::size_t count, const T& value) { items_.assign(count, value); }
  void push_back(const T& item) { items_.push_back(item); }
  void push_back(T&& item) { items_.push_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return items_.emplace_back(std::forward<Args>(args)...);
  }
  typename Items::reference back() { return items_.back(); }
  typename Items::const_reference back() const { return items_.back(); }
  typename Items::reference front() { return items_.front(); }
  typename Items::const_reference front() const { return items_.front(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  bool operator==(const IndexVector&) const = default;

 private:
  Items items_;
};

}  // namespace p2p
