#pragma once

#include "library/index/IndexData.h"

#include <memory>

// Gathers what one scan finds, away from the store's live maps (directoryIndex, searchIndex,
// keywordIndex and fileIndex; no groupRoots). The scan that made it installs it in one step.
class IndexBuilder {
public:
    IndexBuilder()
        : data_(std::make_unique<IndexData>())
    {
    }

    IndexData &data() { return *data_; }
    const IndexData &data() const { return *data_; }
    std::unique_ptr<IndexData> take() { return std::exchange(data_, std::make_unique<IndexData>()); }

private:
    std::unique_ptr<IndexData> data_;
};
