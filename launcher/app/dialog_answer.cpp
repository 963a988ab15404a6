#include "app/dialog_answer.h"

namespace quenrith {

DialogAnswer::DialogAnswer(QObject& dialog)
{
    connect(&dialog, SIGNAL(accepted()), this, SLOT(accept()));
    connect(&dialog, SIGNAL(rejected()), this, SLOT(reject()));
    // A dialog destroyed before it answered counts as cancelled.
    connect(&dialog, &QObject::destroyed, this, &DialogAnswer::reject);
}

} // namespace quenrith
