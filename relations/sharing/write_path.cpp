/*
 * Builds the index maintainer, then the StationHooks that hand index work to it, and installs
 * those hooks in the context.
 */
#include "relations/sharing/write_path.h"

namespace tarvo::rel {

WritePath::WritePath(RelationContext& ctx, SharingSettings settings, std::function<void(std::string_view)> notify)
    : indexes_(std::make_unique<IndexMaintainer>(ctx, std::move(notify))),
      station_(std::make_unique<StationHooks>(std::move(settings), ctx, indexes_.get())) {
    ctx.hooks = station_.get();
}

}  // namespace tarvo::rel
