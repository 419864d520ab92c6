#include "hid/node_owner_linux.h"

#include <grp.h>
#include <pwd.h>

#include <cstdio>

std::string UserName(unsigned uid) {
  const passwd* entry = getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(unsigned gid) {
  const group* entry = getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

std::string NodeOwnerText(const NodeAccess& access) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", access.Mode & 07777u);
  return "owner " + UserName(access.Owner) + ", group " + GroupName(access.Group) + ", mode " + mode;
}
