#pragma once
// What the Linux side asks of udev (libudev), over one context for the
// process: announcements of hidraw nodes, and what udev has made of a node.
#include <string>
#include <vector>

#include "hid/hid_platform_linux.h"

// Null when there is none to be had: no udevd, or no socket for it.
HidrawWatch* WatchHidrawNodes();
int HidrawNews(HidrawWatch* watch);
// Null is accepted.
void StopWatchingHidraw(HidrawWatch* watch);

// The node as udev's database has it (only the file's owner and mode where
// udev has no part in it).
HidNodeState DescribeNodeWithUdev(const char* path);

// Where udev reads rules from, in its order: the package puts the
// barometer's rule in /usr/lib/udev/rules.d, a local install in
// /etc/udev/rules.d.
const std::vector<std::string>& UdevRuleFolders();
// The first of the folders that holds the barometer's rule, "" when none does.
std::string FindUdevRule(const std::vector<std::string>& folders);

// Lets the process's reference to the context go (a watch keeps its own);
// the next call makes a new one.
void ReleaseUdev();
