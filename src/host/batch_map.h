// The batch map a spell-check job runs on: batch number (0 … n-1, no gaps) →
// counted captions, each followed by CR LF. Built by the caption readers and
// handed whole to the job by the service. It lies below both (and keeps the
// job's namespace, whose input it is) so that neither readers nor job need
// anything of the other.
//
// All batch texts lie end to end in one string, with each batch's end offset
// beside it: a reader batching a large file grows two buffers instead of
// allocating a string (and a tree node) for every batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/huge_pages.h"

namespace SpellCheck {

class BatchMap {
 public:
  // (batch number, batch text); the text views the map and lives as long as it
  // is neither changed nor destroyed.
  using value_type = std::pair<int64_t, std::string_view>;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = BatchMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const { return {k_, map_->textOf(k_)}; }
    const_iterator& operator++() {
      ++k_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++k_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return k_ == o.k_; }

   private:
    friend class BatchMap;
    const_iterator(const BatchMap* map, int64_t k) : map_(map), k_(k) {}
    const BatchMap* map_ = nullptr;
    int64_t k_ = 0;
  };
  using iterator = const_iterator;

  BatchMap() = default;
  // Batches in number order, 0 first, without gaps (for tests and small
  // fixtures); any other numbering throws std::invalid_argument.
  BatchMap(std::initializer_list<value_type> batches) {
    int64_t expect = 0;
    for (const auto& [k, text] : batches) {
      if (k != expect++) throw std::invalid_argument("batch numbers must run 0, 1, 2 … in order");
      Append(text);
    }
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  // The text of batch k; k must be below size().
  std::string_view operator[](int64_t k) const { return textOf(k); }
  // The same, checked: throws std::out_of_range for a number that is not a batch.
  std::string_view at(int64_t k) const {
    if (k < 0 || static_cast<uint64_t>(k) >= ends_.size()) {
      throw std::out_of_range("no such batch");
    }
    return textOf(k);
  }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<int64_t>(ends_.size())}; }

  // Adds batch size() with the given text (which may be empty).
  void Append(std::string_view text) {
    text_.append(text.data(), text.size());
    ends_.push_back(text_.size());
  }
  // Appends the piece and CR LF to the text of the last batch; the map must
  // not be empty.
  void ExtendLastWithLineEnd(std::string_view piece) {
    text_.append(piece.data(), piece.size()).append("\r\n", 2);
    ends_.back() = text_.size();
  }
  // The bytes of all batch texts together.
  size_t TextSize() const { return text_.size(); }
  // Room for `textBytes` bytes of text in `batches` batches without growing.
  void Reserve(size_t textBytes, size_t batches) {
    hugePages::Reserve(text_, textBytes);
    ends_.reserve(batches);
  }
  // Empties the map and hands its memory back.
  void clear() {
    std::string().swap(text_);
    std::vector<size_t>().swap(ends_);
  }
  void swap(BatchMap& other) noexcept {
    text_.swap(other.text_);
    ends_.swap(other.ends_);
  }
  friend void swap(BatchMap& a, BatchMap& b) noexcept { a.swap(b); }

  bool operator==(const BatchMap& o) const { return ends_ == o.ends_ && text_ == o.text_; }

 private:
  std::string_view textOf(int64_t k) const {
    const size_t i = static_cast<size_t>(k);
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_.data() + start, ends_[i] - start);
  }

  std::string text_;          // every batch's text, in number order
  std::vector<size_t> ends_;  // ends_[k]: offset in text_ just past batch k
};

static_assert(std::forward_iterator<BatchMap::const_iterator>);

}  // namespace SpellCheck
