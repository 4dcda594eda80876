// Lays out TIM images and CLUTs in the frame buffer: the old shelves when they
// hold everything, otherwise an exhaustive, budgeted search over page columns.

#include "import/frame_buffer_packer.h"

#include <algorithm>
#include <bitset>
#include <numeric>

namespace stripconv {

namespace {

constexpr int32_t kColumns = (kFrameBufferWidth - kTextureAreaX) / kTexturePageWidth;
constexpr int32_t kRows = kFrameBufferHeight;
// Search nodes before the packer settles for the most it has placed; a few
// milliseconds, and far more than sets of up to 100 images need when they fit.
constexpr int64_t kSearchBudget = 200000;

int32_t PageColumns(int32_t units) { return (units + kTexturePageWidth - 1) / kTexturePageWidth; }

std::vector<bool> Overlaps(const std::vector<TextureBlock>& blocks, const std::vector<TimPlacement>& places) {
  return OverlappingTextures(PlacedAreas(blocks, places));
}

// A rectangle the search places: an image, or a CLUT that found no room below
// the display area, in page columns and rows.
struct Item {
  int32_t columns = 0, rows = 0;
  size_t block = 0;
  bool clut = false;
};

using Column = std::bitset<kRows>;

// Fills the first free cell with each kind of item in turn, or leaves it
// empty. Cells are taken in a fixed order, row by row or down each column:
// every placement without overlap has its items' corners on such first free
// cells, so a search misses none while it has budget.
class PageColumnSearch {
 public:
  explicit PageColumnSearch(const std::vector<Item>& items) : items_(items), at_(items.size(), -1) {
    for (const Item& item : items_) grain_ = std::gcd(grain_, item.rows);
    if (grain_ <= 0) grain_ = 1;
    rows_ = kRows / grain_;
    pageRows_ = kTexturePageHeight / grain_;
    cells_ = kColumns * rows_;
    for (size_t i = 0; i < items_.size(); ++i) {
      auto kind = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) {
        return k.columns == items_[i].columns && k.rows == items_[i].rows;
      });
      if (kind == kinds_.end()) kind = kinds_.insert(kinds_.end(), Kind{items_[i].columns, items_[i].rows, {}, 0});
      kind->items.push_back(i);
      totalArea_ += int64_t{items_[i].columns} * items_[i].rows / grain_;
    }
    best_ = at_;
  }

  // The cell (column + row x columns) of each item's top left corner, -1 for none.
  std::vector<int32_t> Run() {
    // Down the columns suits tall images, row by row wide ones.
    for (bool byRows : {false, true}) {
      Reset(byRows);
      if (Search(0) && remainingArea_ == 0) return InFrameBufferRows(best_);
    }
    // The pruning that makes the search quick leaves its best partial placement
    // poor; the first fit of each item in turn often places more.
    Reset(true);
    std::vector<int32_t> firstFit = FirstFit();
    return InFrameBufferRows(PlacedArea(firstFit) > bestArea_ ? firstFit : best_);
  }

 private:
  struct Kind {
    int32_t columns, rows;
    std::vector<size_t> items;  // placed in this order
    size_t placed;
  };

  static Column Span(int32_t row, int32_t rows) { return (Column().set() >> (kRows - rows)) << row; }

  int32_t ColumnOf(int32_t step) const { return byRows_ ? step % kColumns : step / rows_; }
  int32_t RowOf(int32_t step) const { return byRows_ ? step / kColumns : step % rows_; }

  std::vector<int32_t> InFrameBufferRows(std::vector<int32_t> at) const {
    for (int32_t& cell : at) cell = cell < 0 ? cell : cell / kColumns * grain_ * kColumns + cell % kColumns;
    return at;
  }

  void Reset(bool byRows) {
    byRows_ = byRows;
    for (Column& column : taken_) column.reset();
    for (Kind& kind : kinds_) kind.placed = 0;
    std::fill(at_.begin(), at_.end(), -1);
    freeCells_ = cells_;
    remainingArea_ = totalArea_;
    placedArea_ = 0;
    nodes_ = 0;
  }

  bool Fits(const Kind& kind, int32_t column, int32_t row) const {
    const int32_t rows = kind.rows / grain_;
    if (column + kind.columns > kColumns || rows > pageRows_ || row % pageRows_ + rows > pageRows_) return false;
    const Column span = Span(row, rows);
    for (int32_t c = column; c < column + kind.columns; ++c) {
      if ((taken_[c] & span).any()) return false;
    }
    return true;
  }

  // rows in grains
  void Mark(int32_t column, int32_t row, int32_t columns, int32_t rows, bool set) {
    const Column span = Span(row, rows);
    for (int32_t c = column; c < column + columns; ++c) taken_[c] = set ? taken_[c] | span : taken_[c] & ~span;
    freeCells_ += (set ? -1 : 1) * int64_t{columns} * rows;
  }

  int64_t PlacedArea(const std::vector<int32_t>& at) const {
    int64_t area = 0;
    for (size_t i = 0; i < at.size(); ++i) area += at[i] < 0 ? 0 : int64_t{items_[i].columns} * items_[i].rows / grain_;
    return area;
  }

  std::vector<int32_t> FirstFit() {
    std::vector<int32_t> at(items_.size(), -1);
    for (size_t i = 0; i < items_.size(); ++i) {
      const Kind kind{items_[i].columns, items_[i].rows, {}, 0};
      for (int32_t cell = 0; cell < cells_ && at[i] < 0; ++cell) {
        if (!Fits(kind, cell % kColumns, cell / kColumns)) continue;
        at[i] = cell;
        Mark(cell % kColumns, cell / kColumns, kind.columns, kind.rows / grain_, true);
      }
    }
    return at;
  }

  // True once every item is placed or the budget is spent.
  bool Search(int32_t step) {
    if (remainingArea_ == 0) return true;
    if (++nodes_ > kSearchBudget) return true;
    while (step < cells_ && taken_[ColumnOf(step)][RowOf(step)]) ++step;
    if (step == cells_ || freeCells_ < remainingArea_) return false;
    const int32_t column = ColumnOf(step), row = RowOf(step);
    for (Kind& kind : kinds_) {
      if (kind.placed == kind.items.size() || !Fits(kind, column, row)) continue;
      const size_t item = kind.items[kind.placed++];
      at_[item] = row * kColumns + column;
      Mark(column, row, kind.columns, kind.rows / grain_, true);
      const int64_t area = int64_t{kind.columns} * kind.rows / grain_;
      remainingArea_ -= area;
      placedArea_ += area;
      if (placedArea_ > bestArea_) {
        bestArea_ = placedArea_;
        best_ = at_;
      }
      if (Search(step + 1)) return true;
      remainingArea_ += area;
      placedArea_ -= area;
      Mark(column, row, kind.columns, kind.rows / grain_, false);
      at_[item] = -1;
      --kind.placed;
    }
    Mark(column, row, 1, 1, true);  // the cell stays empty
    const bool done = Search(step + 1);
    Mark(column, row, 1, 1, false);
    return done;
  }

  const std::vector<Item>& items_;
  std::vector<Kind> kinds_;
  Column taken_[kColumns];
  bool byRows_ = false;
  // Rows of the search: the greatest common divisor of the items' heights and
  // the page's. Pushed up, any placement has its images at multiples of it.
  int32_t grain_ = kTexturePageHeight, rows_ = kRows, pageRows_ = kTexturePageHeight, cells_ = kColumns * kRows;
  std::vector<int32_t> at_, best_;
  int64_t totalArea_ = 0, freeCells_ = 0, remainingArea_ = 0, placedArea_ = 0, bestArea_ = 0, nodes_ = 0;
};

// CLUTs first fit, row by row, below the display area; those that find no
// room there become items of the search.
void PlaceClutsBelowDisplay(const std::vector<TextureBlock>& blocks, std::vector<TimPlacement>& places,
                            std::vector<Item>& items) {
  int32_t used[kFrameBufferHeight - kClutRowY] = {};
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int32_t width = blocks[b].clutWidth;
    if (width <= 0) continue;
    int32_t* row =
        std::find_if(std::begin(used), std::end(used), [&](int32_t u) { return u + width <= kTextureAreaX; });
    if (row == std::end(used)) {
      items.push_back({PageColumns(width), 1, b, true});
      continue;
    }
    places[b].clutX = static_cast<int16_t>(*row);
    places[b].clutY = static_cast<int16_t>(kClutRowY + (row - used));
    *row += (width + kClutAlignment - 1) / kClutAlignment * kClutAlignment;
  }
}

}  // namespace

std::vector<TextureArea> PlacedAreas(const std::vector<TextureBlock>& blocks, const std::vector<TimPlacement>& places) {
  std::vector<TextureArea> areas(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    areas[b].image = {places[b].x, places[b].y, blocks[b].storedWidth, blocks[b].height};
    if (blocks[b].clutWidth > 0) areas[b].clut = {places[b].clutX, places[b].clutY, blocks[b].clutWidth, 1};
  }
  return areas;
}

FrameBufferPlan ShelfPlan(const std::vector<TextureBlock>& blocks) {
  FrameBufferPlan plan;
  int32_t x = kTextureAreaX, y = 0, shelfHeight = 0, cluts = 0;
  for (const TextureBlock& block : blocks) {
    if (x + block.storedWidth > kFrameBufferWidth) {
      x = kTextureAreaX;
      y += shelfHeight;
      shelfHeight = 0;
    }
    if (y + block.height > kFrameBufferHeight) {  // over the first shelf again
      x = kTextureAreaX;
      y = 0;
      shelfHeight = 0;
    }
    TimPlacement place;
    place.x = static_cast<int16_t>(x);
    place.y = static_cast<int16_t>(y);
    place.clutX = static_cast<int16_t>((cluts / 32) % 4 * 256);
    place.clutY = static_cast<int16_t>(kClutRowY + cluts % 32);
    ++cluts;
    x += PageColumns(block.storedWidth) * kTexturePageWidth;
    shelfHeight = std::max(shelfHeight, block.height);
    plan.places.push_back(place);
  }
  plan.overlaps = Overlaps(blocks, plan.places);
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (plan.overlaps[b]) plan.homeless.push_back(b);
  }
  return plan;
}

FrameBufferPlan PackedPlan(const std::vector<TextureBlock>& blocks) {
  FrameBufferPlan plan;
  plan.places.resize(blocks.size());
  std::vector<Item> items;
  PlaceClutsBelowDisplay(blocks, plan.places, items);
  for (size_t b = 0; b < blocks.size(); ++b) {
    items.push_back({PageColumns(blocks[b].storedWidth), blocks[b].height, b, false});
  }
  // Tall and wide first; blocks in material order among equals.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.rows != b.rows ? a.rows > b.rows : a.columns > b.columns;
  });
  const std::vector<int32_t> cells = PageColumnSearch(items).Run();
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    TimPlacement& place = plan.places[item.block];
    if (cells[i] < 0) {
      plan.homeless.push_back(item.block);
      if (!item.clut) plan.homelessUnits += int64_t{blocks[item.block].storedWidth} * blocks[item.block].height;
    }
    const int32_t x = cells[i] < 0 ? kTextureAreaX : kTextureAreaX + cells[i] % kColumns * kTexturePageWidth;
    const int32_t y = cells[i] < 0 ? 0 : cells[i] / kColumns;
    (item.clut ? place.clutX : place.x) = static_cast<int16_t>(x);
    (item.clut ? place.clutY : place.y) = static_cast<int16_t>(y);
  }
  std::sort(plan.homeless.begin(), plan.homeless.end());
  plan.homeless.erase(std::unique(plan.homeless.begin(), plan.homeless.end()), plan.homeless.end());
  plan.overlaps = Overlaps(blocks, plan.places);
  return plan;
}

FrameBufferPlan PlanFrameBuffer(const std::vector<TextureBlock>& blocks) {
  FrameBufferPlan shelves = ShelfPlan(blocks);
  if (shelves.Fits()) return shelves;
  return PackedPlan(blocks);
}

}  // namespace stripconv
