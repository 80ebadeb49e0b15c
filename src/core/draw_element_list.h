#pragma once
// The plan's drawing elements. Each element is its own heap object, shared by
// the list, the undo commands and a tool's selection, so "the very element"
// keeps its address while the list grows, shrinks or is reordered by undo.
// Reading the list gives `DrawElement&`; `shared(i)` gives the handle that
// commands and selections keep.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "core/draw_element.h"

namespace karvel {

using DrawElementPtr = std::shared_ptr<DrawElement>;

class DrawElementList {
  using Store = std::vector<DrawElementPtr>;

  template <typename Base, typename Value>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = DrawElement;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iter() = default;
    explicit Iter(Base it) : it_(it) {}
    reference operator*() const { return **it_; }
    pointer operator->() const { return it_->get(); }
    Iter& operator++() {
      ++it_;
      return *this;
    }
    Iter operator++(int) { return Iter(it_++); }
    Iter& operator--() {
      --it_;
      return *this;
    }
    Iter& operator+=(difference_type n) {
      it_ += n;
      return *this;
    }
    Iter operator+(difference_type n) const { return Iter(it_ + n); }
    difference_type operator-(const Iter& o) const { return it_ - o.it_; }
    reference operator[](difference_type n) const { return *it_[n]; }
    bool operator==(const Iter& o) const { return it_ == o.it_; }
    bool operator!=(const Iter& o) const { return it_ != o.it_; }
    bool operator<(const Iter& o) const { return it_ < o.it_; }

   private:
    Base it_{};
  };

 public:
  using iterator = Iter<Store::const_iterator, DrawElement>;
  using const_iterator = Iter<Store::const_iterator, const DrawElement>;

  DrawElementList() = default;
  DrawElementList(std::initializer_list<DrawElement> elements) { assign(elements); }
  DrawElementList& operator=(std::initializer_list<DrawElement> elements) {
    assign(elements);
    return *this;
  }
  // Copies would share the element objects between two lists.
  DrawElementList(const DrawElementList&) = delete;
  DrawElementList& operator=(const DrawElementList&) = delete;
  DrawElementList(DrawElementList&&) = default;
  DrawElementList& operator=(DrawElementList&&) = default;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }

  DrawElement& operator[](std::size_t i) { return *items_[i]; }
  const DrawElement& operator[](std::size_t i) const { return *items_[i]; }
  const DrawElementPtr& shared(std::size_t i) const { return items_[i]; }

  iterator begin() { return iterator(items_.cbegin()); }
  iterator end() { return iterator(items_.cend()); }
  const_iterator begin() const { return const_iterator(items_.cbegin()); }
  const_iterator end() const { return const_iterator(items_.cend()); }

  // Appends a new element object made from `element`.
  void push_back(DrawElement element) { items_.push_back(std::make_shared<DrawElement>(std::move(element))); }
  // Appends that very object (undo and redo of the element commands).
  void push_back(DrawElementPtr element) { items_.push_back(std::move(element)); }

  // The handles in list order, for the commands that take elements out and
  // put them back.
  const Store& handles() const { return items_; }
  Store& handles() { return items_; }

 private:
  void assign(std::initializer_list<DrawElement> elements) {
    items_.clear();
    items_.reserve(elements.size());
    for (const DrawElement& e : elements) push_back(e);
  }

  Store items_;
};

}  // namespace karvel
