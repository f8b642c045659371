// Korvath: the game box. One executable for every process role; the command line picks the role.
#include "box/app/appcontext.h"
#include "box/app/roles.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return app::runBox(app::AppContext::instance(), QCoreApplication::arguments());
}
