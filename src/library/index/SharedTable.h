#pragma once

#include "platform/LargePageAllocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// An append-only table (the index's records, paths, names and folders) whose elements, once
// written, can be read by others without the table's owner: a View holds the storage the
// elements lie in and sees the elements there when it was taken. Growing the table moves it to
// new storage and leaves the old one to the views that still hold it; appending within room
// writes past what any view sees. So a view reads, on any thread and without a lock, what the
// table held when it was taken, however the table grows or goes after, as long as the owner
// never changes the parts of an element that views read (it may change other members: distinct
// members are distinct memory). Big tables lie on large pages (LargePages).
//
// The table itself is used by one thread at a time, like a std::vector; a View is immutable and
// any thread may read and copy it.
template <typename T>
class SharedTable {
    struct Storage;

public:
    // The first `size` elements of a table as they were when the view was taken.
    class View {
    public:
        View() = default;
        const T &operator[](size_t i) const { return data_[i]; }
        const T *data() const { return data_; }
        size_t size() const { return size_; }

    private:
        friend class SharedTable;
        std::shared_ptr<const Storage> storage_;
        const T *data_ = nullptr;
        size_t size_ = 0;
    };

    SharedTable() = default;
    SharedTable(const SharedTable &other) { append(other.data(), other.size()); }
    SharedTable(SharedTable &&other) noexcept
        : storage_(std::move(other.storage_))
        , data_(std::exchange(other.data_, nullptr))
        , size_(std::exchange(other.size_, 0))
        , capacity_(std::exchange(other.capacity_, 0))
    {
    }
    SharedTable &operator=(SharedTable other) noexcept
    {
        std::swap(storage_, other.storage_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    const T &back() const { return data_[size_ - 1]; }

    void push_back(const T &value)
    {
        if (size_ == capacity_) {
            // A copy first: the value may lie in the storage that moves.
            T copy(value);
            grow(size_ + 1);
            construct(std::move(copy));
            return;
        }
        construct(value);
    }
    // Appends count elements copied from `first`.
    void append(const T *first, size_t count)
    {
        if (count == 0)
            return; // a table with no storage yet stays so
        if (size_ + count > capacity_) {
            // Elements of this table itself are found again in the new storage.
            const bool inside = first >= data_ && first < data_ + size_;
            const size_t offset = inside ? size_t(first - data_) : 0;
            grow(size_ + count);
            if (inside)
                first = data_ + offset;
        }
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void *>(data_ + size_), first, count * sizeof(T));
            size_ += count;
            storage_->constructed = size_;
        } else {
            for (size_t i = 0; i < count; ++i)
                construct(first[i]);
        }
    }
    void reserve(size_t count)
    {
        if (count > capacity_)
            moveTo(count);
    }
    // Hands the whole pages of the room beyond the elements back to the system, without moving
    // the table (a copy to fit would fault in fresh pages for all it holds): they read as
    // untouched memory, faulted in again only if the table grows into them.
    void releaseSpareRoom()
    {
        if (data_)
            LargePageAllocator<T>().releaseBeyond(data_, capacity_, size_);
    }

    // What the table holds now, kept for the reader.
    View view() const
    {
        View view;
        view.storage_ = storage_;
        view.data_ = data_;
        view.size_ = size_;
        return view;
    }

private:
    struct Storage {
        T *data = nullptr;
        size_t capacity = 0;
        size_t constructed = 0;

        explicit Storage(size_t count)
            : data(LargePageAllocator<T>().allocate(count))
            , capacity(count)
        {
        }
        ~Storage()
        {
            std::destroy_n(data, constructed);
            LargePageAllocator<T>().deallocate(data, capacity);
        }
        Storage(const Storage &) = delete;
        Storage &operator=(const Storage &) = delete;
    };

    template <typename Value>
    void construct(Value &&value)
    {
        ::new (static_cast<void *>(data_ + size_)) T(std::forward<Value>(value));
        ++size_;
        storage_->constructed = size_;
    }
    void grow(size_t needed) { moveTo(std::max(needed, capacity_ * 2)); }
    // New storage for `count` elements with the elements copied in: the old storage may be read
    // by views, so its elements stay as they are.
    void moveTo(size_t count)
    {
        if (count == 0) {
            storage_.reset();
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        auto storage = std::make_shared<Storage>(count);
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (size_ > 0)
                std::memcpy(static_cast<void *>(storage->data), data_, size_ * sizeof(T));
        } else {
            std::uninitialized_copy_n(data_, size_, storage->data);
        }
        storage->constructed = size_;
        storage_ = std::move(storage);
        data_ = storage_->data;
        capacity_ = count;
    }

    std::shared_ptr<Storage> storage_;
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
