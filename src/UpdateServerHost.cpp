#include "UpdateServerHost.hpp"

#ifndef UPDATE_SERVER_HOST
#error "UPDATE_SERVER_HOST must name the update server's host"
#endif

const char* UpdateServerHost() { return UPDATE_SERVER_HOST; }

std::string UpdateBaseURL = std::string("http://") + UPDATE_SERVER_HOST + UPDATE_SERVER_FOLDER;

#ifndef UPDATE_PUBLIC_KEYS
#define UPDATE_PUBLIC_KEYS ""
#endif

const char* UpdatePublicKeys() { return UPDATE_PUBLIC_KEYS; }

#ifndef UPDATE_PRODUCT
#define UPDATE_PRODUCT ""
#endif

const char* UpdateProduct() { return UPDATE_PRODUCT; }
