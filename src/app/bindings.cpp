// The whole interface of the page in one place: every bound method. Events are
// names live with the features that send them.
#include "bridge/bridge.h"
#include "app/app.h"

namespace dorvane {

void bindApp(Bridge& b, App& app) {
  // Scanning
  b.bind("StartScan", app, &App::StartScan);
  b.bind("GetSubfolders", app, &App::GetSubfolders);
  // Finding
  b.bind("StartCompare", app, &App::StartCompare);
  b.bind("StartDBCompare", app, &App::StartDBCompare);
  // Operation control
  b.bind("StopScan", app, &App::StopScan);
  b.bind("StopCompare", app, &App::StopCompare);
  b.bind("StopDBCompare", app, &App::StopDBCompare);
  b.bind("StopBenchmark", app, &App::StopBenchmark);
  // Index database
  b.bind("DeleteAllDBs", app, &App::DeleteAllDBs);
  // Configuration
  b.bind("GetConfig", app, &App::GetConfig);
  b.bind("GetConfigPath", app, &App::GetConfigPath);
  b.bind("WasConfigCreated", app, &App::WasConfigCreated);
  b.bind("LoadConfigText", app, &App::LoadConfigText);
  b.bind("LoadDefaultConfigText", app, &App::LoadDefaultConfigText);
  b.bind("SaveConfigText", app, &App::SaveConfigText);
  b.bind("SaveConfigFile", app, &App::SaveConfigFile);
  b.bind("LoadConfigFile", app, &App::LoadConfigFile);
  b.bind("SetTheme", app, &App::SetTheme);
  b.bind("SetVerifyBeforeDelete", app, &App::SetVerifyBeforeDelete);
  b.bind("SetScanRoot", app, &App::SetScanRoot);
  // Desktop integration
  b.bind("SelectFolder", app, &App::SelectFolder);
  b.bind("SelectDBFile", app, &App::SelectDBFile);
  b.bind("SelectConfigFile", app, &App::SelectConfigFile);
}

}  // namespace dorvane
