#pragma once
#include <QByteArray>

#include <functional>

// What `work` reports, run in a child process that ends without cleaning anything up (a mount
// namespace of its own stays with it); null when the child could not be run.
QByteArray reportFromChild(const std::function<QByteArray()>& work);
