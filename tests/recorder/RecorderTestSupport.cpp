/*
 * Returns SQL that creates a two-column key/value table and fills it with the sampling limits of
 * the worked examples, storing every value as text.
 */
#include "recorder/RecorderTestSupport.h"

namespace RecorderTest {

std::string ExampleLimitsSql()
{
    // ParamKey is the primary key, so a key repeated in this list would make the INSERT fail.
    return "CREATE TABLE GeneralParametersTable (ParamKey TEXT PRIMARY KEY, ParamValue TEXT);"
           "INSERT INTO GeneralParametersTable VALUES"
           "('DigitalPllCloclInMhz','1200'),('RBW_Mhz_min','0.001'),('RBW_Mhz_max','1.0'),"
           "('N_averaging_max','64'),('N_window_min','12'),('N_window_max_desired','64'),"
           "('N_window_max_absolute','256'),('m_cicDecimationRatio_max','32'),('m_cicDecimationRatio_min','1'),"
           "('FixedWindow_cicDecimationRatio','8'),('FixedWindow_recording_N_window','24'),"
           "('TPT_per_stream_desired_Mhz','2'),('IF_rolloff','0.2'),('IF_tolerance','0.5');";
}

}  // namespace RecorderTest
