/*
 * Copies the settings that cross between the updater and its helper, one function for each
 * direction, so a field added to the request has to be added to both.
 */
#include "update/update_request.h"

namespace brisel::update {

// The request's operation and offer are not carried over, and settings it has no field for, such
// as the package size limit, keep their defaults.
UpdaterSettings updater_settings_of(const UpdateRequest& request) {
  UpdaterSettings settings;
  settings.endpoint = request.endpoint;
  settings.public_key_base64 = request.public_key_base64;
  settings.running_version = request.running_version;
  settings.platform_key = request.platform_key;
  settings.install_dir = request.install_dir;
  settings.executable_name = request.executable_name;
  settings.fetch.ca_file = request.ca_file;
  TransferLimits& limits = settings.fetch.limits;
  // Only values above 0 replace a default: a connect timeout of 0 keeps the updater's own, 10 sets
  // it to 10.
  if (request.connect_timeout_seconds > 0)
    limits.connect_timeout_seconds = request.connect_timeout_seconds;
  if (request.low_speed_bytes > 0) limits.low_speed_bytes = request.low_speed_bytes;
  if (request.low_speed_seconds > 0) limits.low_speed_seconds = request.low_speed_seconds;
  if (request.manifest_deadline_seconds > 0)
    settings.manifest_deadline_seconds = request.manifest_deadline_seconds;
  return settings;
}

// Limits are copied as they are, so a 0 set here on purpose comes back from updater_settings_of as
// the default.
UpdateRequest request_of(const UpdaterSettings& settings, HelperOperation operation) {
  UpdateRequest request;
  request.operation = operation;
  request.endpoint = settings.endpoint;
  request.public_key_base64 = settings.public_key_base64;
  request.running_version = settings.running_version;
  request.platform_key = settings.platform_key;
  request.install_dir = settings.install_dir;
  request.executable_name = settings.executable_name;
  request.ca_file = settings.fetch.ca_file;
  request.connect_timeout_seconds = settings.fetch.limits.connect_timeout_seconds;
  request.low_speed_bytes = settings.fetch.limits.low_speed_bytes;
  request.low_speed_seconds = settings.fetch.limits.low_speed_seconds;
  request.manifest_deadline_seconds = settings.manifest_deadline_seconds;
  return request;
}

}  // namespace brisel::update
