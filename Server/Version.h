// Version constants of the server and of the engine underneath it.
#pragma once

namespace Lumen3D
{

constexpr int SERVER_VERSION_MAJOR = 1;
constexpr int SERVER_VERSION_MINOR = 7;
constexpr int SERVER_VERSION_PATCH = 2;
constexpr const char* SERVER_VERSION_TEXT = "1.7.2";
constexpr const char* SERVER_PRODUCT_TOKEN = "FerrumServer/1.7.2";
/// The product name server browsers show.
constexpr const char* SERVER_PRODUCT_NAME = "Ferrum Server";

} // namespace Lumen3D
