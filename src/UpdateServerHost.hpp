// What a program of the updater is built with: the update server's host,
// the base address made of it, and the vendor's public keys for a signing
// updater. The core does not depend on it: the chain is given its address.
#pragma once

#include <string>
#include <vector>

/// The host (optionally followed by ":port") that completes the update base
/// address. Each program that links the update chain builds
/// UpdateServerHost.cpp with its own UPDATE_SERVER_HOST, so that the tests
/// and the demo can point a real build at a loopback server.
const char* UpdateServerHost();

/// The update base address: "http://", the update server's host and the
/// server's folder ("/quorvicomdata/update/tolvier/").
extern std::string UpdateBaseURL;

/// The public keys of a signing updater, as given to the build
/// (UPDATE_PUBLIC_KEYS): base64 keys separated by ',' or ';'. Empty text,
/// the default, builds an updater that checks no signature.
const char* UpdatePublicKeys();

/// The product whose releases a signing updater takes (UPDATE_PRODUCT):
/// with a name, it refuses a signed manifest that names another product or
/// none; empty, the default, it takes a release of any product.
const char* UpdateProduct();

/// The base addresses that a signing updater asks for its manifest when the
/// update server gives none that passes, in order, as given to the build
/// (UPDATE_MANIFEST_MIRRORS, separated by ','; checked there). None by
/// default. Fails only with std::bad_alloc.
std::vector<std::string> UpdateManifestMirrors();
