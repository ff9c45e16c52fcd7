/*
 * Provides the one instantiation that the header's extern template declaration links against.
 */
#include "test_data_device.h"

template class UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156>;
