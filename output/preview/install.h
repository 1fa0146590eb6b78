#pragma once
// The print preview in a run: the list output "preview" (a listing's switch
// list names it, `tt:2` asks for it) and the option words `preview_50` and
// `preview_60`.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::preview {

void install(RuntimeSetup& setup);

}  // namespace tarvo::preview
