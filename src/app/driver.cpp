// (driver: to be written)
