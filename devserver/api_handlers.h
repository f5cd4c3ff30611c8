// The ERP API's handlers, one file per area.
#pragma once

#include "api_context.h"

namespace kelvo::devserver::api {

// api_profile.cpp
Reply get_me(Db& db, const Caller& c, const httplib::Request& req);
Reply list_workspaces(Db& db, const Caller& c, const httplib::Request& req);
Reply list_my_projects(Db& db, const Caller& c, const httplib::Request& req);
Reply list_my_tasks(Db& db, const Caller& c, const httplib::Request& req);

// api_attendance.cpp
Reply attendance_today(Db& db, const Caller& c, const httplib::Request& req);
Reply punch(Db& db, const Caller& c, const httplib::Request& req);

// api_timers.cpp
Reply active_timer(Db& db, const Caller& c, const httplib::Request& req);
Reply today_summary(Db& db, const Caller& c, const httplib::Request& req);
Reply start_timer(Db& db, const Caller& c, const httplib::Request& req);
Reply stop_timer(Db& db, const Caller& c, const httplib::Request& req);

// api_devices.cpp
Reply register_device(Db& db, const Caller& c, const httplib::Request& req);
// This device's registration in the caller's workspace, or null.
nlohmann::json device_registration(Db& db, const Caller& c);

// api_activity.cpp
Reply activity_batch(Db& db, const Caller& c, const httplib::Request& req);

}  // namespace kelvo::devserver::api
