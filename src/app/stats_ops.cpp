// App::GetDirSizePareto: the size by folder of an index.
#include "app/app.h"
#include "stats/pareto.h"

namespace dorvane {

Result<ParetoResult> App::GetDirSizePareto(const std::string& dbPath, const std::string& folder,
                                           bool includeFiles) {
  return dirSizePareto(dbPath, folder, includeFiles);
}

}  // namespace dorvane
