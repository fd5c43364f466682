#include "data/Backend.h"

#include "data/Connection.h"
#include "data/FileBook.h"
#include "data/ServerBook.h"

namespace db {

std::unique_ptr<BookBackend> makeBackend(Connection &connection)
{
    if (isServerUrl(connection.path()))
        return std::make_unique<ServerBook>(connection);
    return std::make_unique<FileBook>(connection);
}

} // namespace db
